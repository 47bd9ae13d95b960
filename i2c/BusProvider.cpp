#include "i2c/BusProvider.h"

namespace {

// Set at start-up, before any tick reads it.
BusProvider *current = nullptr;

}  // namespace

void BusProvider::plugIn(BusProvider *provider) {
    current = provider;
}

BusProvider *BusProvider::pluggedIn() {
    return current;
}
