#pragma once

// The light that reaches the simulated sensor, in lux, as a function of the time in seconds
// since the sensor was set up.
class LightSource {
public:
    virtual ~LightSource() = default;
    // Called while a conversion completes, inside ticks: no allocation, no lock.
    virtual double lux(double seconds) const = 0;
};
