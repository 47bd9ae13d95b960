#pragma once

// Our Butterworth band-pass under the names iir1 users write:
//   Iir::Butterworth::BandPass<4, Iir::DirectFormI> bandPass;
//   bandPass.setup(sampleRate, centerFrequency, widthFrequency);
//   bandPass.reset();
//   double y = bandPass.filter(x);
#include "BandPass.h"
#include "Biquad.h"
#include "DirectFormI.h"
