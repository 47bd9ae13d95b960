/*
 * Init replaces the default, busless sensor with one set up at the address.
 */
#include "stressmon/Lumiro.h"

#include <iostream>

namespace stressmon {

void Lumiro::init(uint8_t address) {
    sensor = VemlSensor::setUp(address, &std::cout, std::cout);
}

}  // namespace stressmon
