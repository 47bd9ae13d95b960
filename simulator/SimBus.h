#pragma once

#include "veml6030/Veml6030.h"

// The bus side of the simulated VEML6030: set-up by LUMIRO_SIM, and a fixed table from
// descriptors to simulated devices. Each device holds a real descriptor (of /dev/null), so
// descriptors stay unique and non-negative beside real ones.
class SimBus {
public:
    // The chip's 7-bit address; other addresses give a device that answers no transfer.
    static constexpr int chipAddress = veml::ADDRESS;

    // A new simulated device for the 7-bit address, with the settings in LUMIRO_SIM.
    // Returns its descriptor, or -1 with the reason in errno (ENODEV for fail=setup). Malformed
    // settings or an unreadable trace end the process with status 2.
    static int setup(int devId);

    // Whether fd is a simulated device. Async-signal-safe, like read and write below.
    static bool serves(int fd);
    // The register value, or -1 on a bus fault (errno EREMOTEIO, as from a chip that is not there).
    static int read(int fd, int reg);
    // 0, or -1 on a bus fault (errno EREMOTEIO).
    static int write(int fd, int reg, int data);

    // Drops the simulated device that held fd, once that descriptor is reused for something else.
    static void forget(int fd);
};
