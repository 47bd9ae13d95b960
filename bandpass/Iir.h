#pragma once

// Our Butterworth band-pass under the names iir1 users write:
//   Iir::Butterworth::BandPass<4, Iir::DirectFormI> bandPass;
//   bandPass.setup(sampleRate, centerFrequency, widthFrequency);
//   bandPass.reset();
//   double y = bandPass.filter(x);
// A build on an installed iir1 (LUMIRO_USE_IIR1) gets iir1's header of the same names instead.
#ifdef LUMIRO_IIR1
#include <Iir.h>
#else
#include "bandpass/BandPass.h"
#include "bandpass/Biquad.h"
#include "bandpass/DirectFormI.h"
#endif
