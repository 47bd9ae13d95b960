#pragma once

// Our small stand-in for the three I2C calls of wiringPi that the sensor driver uses.
// C linkage, so that a build with the real wiringPi links its functions in their place.
//
// When a BusProvider plugged in at start-up takes the set-up (the simulated VEML6030 does
// while LUMIRO_SIM is set), wiringPiI2CSetup opens its device instead of a bus. Otherwise it
// opens the bus device named by LUMIRO_I2C_BUS, or /dev/i2c-1.
extern "C" {

// Opens the bus for the 7-bit address devId. Returns a descriptor, or -1 on failure, with
// errno holding the reason and lumiroI2CFailedCall naming the call that failed.
int wiringPiI2CSetup(int devId);

// SMBus word read of the register with command code reg: the value 0..65535, least
// significant byte first on the wire; -1 on failure (a negative fd always fails).
// Async-signal-safe: called from timer ticks.
int wiringPiI2CReadReg16(int fd, int reg);

// SMBus word write of the low 16 bits of data to the register reg, least significant byte
// first; 0 on success, -1 on failure.
int wiringPiI2CWriteReg16(int fd, int reg, int data);

// Ours, beyond wiringPi's calls, for saying what went wrong at set-up.
// The bus device wiringPiI2CSetup opens: LUMIRO_I2C_BUS, /dev/i2c-1, or the plugged-in one.
const char *lumiroI2CBusName(void);
// The call of the last wiringPiI2CSetup that failed ("open", "ioctl I2C_SLAVE", ...).
const char *lumiroI2CFailedCall(void);
// What to check when the set-up or the first write found no sensor on that bus.
const char *lumiroI2CFaultAdvice(void);
// Whether the last wiringPiI2CSetup failed because another program holds the bus's chip
// (each program takes an exclusive flock on the bus device for as long as it runs).
int lumiroI2CBusTaken(void);
}
