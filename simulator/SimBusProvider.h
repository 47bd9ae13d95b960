#pragma once

#include "i2c/BusProvider.h"

// The simulated chip as a bus for our I2C layer: it takes every set-up while LUMIRO_SIM is
// set and not empty, and serves the devices SimBus made.
class SimBusProvider final : public BusProvider {
public:
    // Plugs the one provider into the I2C layer; harmless when repeated.
    static void plugIn();

    bool takesSetUp() const override;
    const char *busName() const override { return "the simulated bus (LUMIRO_SIM)"; }
    const char *setUpCall() const override { return "simulated set-up"; }
    // The simulated chip only fails when its settings ask it to.
    const char *faultAdvice() const override {
        return "the simulated sensor fails as LUMIRO_SIM's fail= setting asks; without setup and write in "
               "it, it "
               "answers";
    }
    int setup(int devId) override;
    bool serves(int fd) const override;
    int read(int fd, int reg) override;
    int write(int fd, int reg, int data) override;
    void forget(int fd) override;
};
