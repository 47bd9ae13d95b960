/*
 * Forwards the I2C layer's bus calls to the static functions of SimBus and keeps no device state
 * of its own.
 */
#include "simulator/SimBusProvider.h"

#include <cstdlib>

#include "simulator/SimBus.h"

void SimBusProvider::plugIn() {
    // Static, so the pointer handed to the I2C layer outlives this call and a repeated call passes
    // the same object.
    static SimBusProvider provider;
    BusProvider::plugIn(&provider);
}

bool SimBusProvider::takesSetUp() const {
    const char *sim = std::getenv("LUMIRO_SIM");
    return sim != nullptr && sim[0] != '\0';
}

int SimBusProvider::setup(int devId) {
    return SimBus::setup(devId);
}

bool SimBusProvider::serves(int fd) const {
    return SimBus::serves(fd);
}

int SimBusProvider::read(int fd, int reg) {
    return SimBus::read(fd, reg);
}

int SimBusProvider::write(int fd, int reg, int data) {
    return SimBus::write(fd, reg, data);
}

void SimBusProvider::forget(int fd) {
    SimBus::forget(fd);
}
