#include "stressmon/Lumiro.h"

namespace stressmon {

void Lumiro::init(uint8_t address) {
    setUpDevice(address);
}

void Lumiro::SetResolution(float gain, float integrationMs) {
    resolution = GetResolution(gain, integrationMs);
}

void Lumiro::AutoSet() {
    autoRange();
}

}  // namespace stressmon
