#pragma once

// The control loop's short wait while it polls a file or waits for a tick: a few
// milliseconds with the timer's signal free to arrive (a tick ends it early), also inside a
// SignalGuard.
void pauseBriefly();
