#pragma once

// A bus that stands in for i2c-dev, plugged into our I2C layer at start-up (the simulated
// chip is one): the layer knows only this interface. While a provider is plugged in and
// takes the set-up, wiringPiI2CSetup opens its device, and the reads and writes on that
// device's descriptors go to it.
class BusProvider {
public:
    virtual ~BusProvider() = default;

    // Whether the next set-up goes to this bus rather than to i2c-dev; asked at every set-up.
    virtual bool takesSetUp() const = 0;
    // The bus as a fault names it ("the simulated bus (LUMIRO_SIM)").
    virtual const char *busName() const = 0;
    // The call a failed set-up names.
    virtual const char *setUpCall() const = 0;
    // What to check when the set-up or the first write found no sensor on this bus.
    virtual const char *faultAdvice() const = 0;

    // A device at the 7-bit address: its descriptor, or -1 with the reason in errno.
    virtual int setup(int devId) = 0;
    // Whether fd is one of this bus's devices. Async-signal-safe, like read and write.
    virtual bool serves(int fd) const = 0;
    // The register value, or -1 on a bus fault.
    virtual int read(int fd, int reg) = 0;
    // 0, or -1 on a bus fault.
    virtual int write(int fd, int reg, int data) = 0;
    // Drops the device that held fd, once i2c-dev has been given that descriptor number.
    virtual void forget(int fd) = 0;

    // Plugs a provider in (nullptr: none), before any set-up and any timer.
    static void plugIn(BusProvider *provider);
    static BusProvider *pluggedIn();
};
