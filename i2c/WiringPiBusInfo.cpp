#include "i2c/wiringPiI2C.h"

// With the installed wiringPi in place of our layer: its set-up opens the Pi's user bus and
// tells no more of a failure than errno.
extern "C" const char *lumiroI2CBusName(void) {
    return "/dev/i2c-1";
}

extern "C" const char *lumiroI2CFailedCall(void) {
    return "wiringPiI2CSetup";
}

extern "C" const char *lumiroI2CFaultAdvice(void) {
    return "check that I2C is enabled (raspi-config), the wiring and the sensor's address";
}

// wiringPi takes no lock on the bus, so no set-up of its fails for another program's.
extern "C" int lumiroI2CBusTaken(void) {
    return 0;
}
