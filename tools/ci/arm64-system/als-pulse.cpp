// als-pulse: a fingertip's pulse in i2c-stub's light register. i2c-stub is a plain register file,
// so this plays the chip's part: every 5 ms it writes the ALS count (register 4) a finger over
// a steady light would give at that moment, dimmed a little at each beat.
// usage: als-pulse BUS BPM SECONDS      (e.g. als-pulse /dev/i2c-0 72 40)
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int address = 0x48;
constexpr unsigned char alsRegister = 0x04;
constexpr double steadyCount = 20000.0;
constexpr double pulseShare = 0.02;  // of the light, the blood of each beat takes
constexpr long stepNs = 5000000;

double seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The share of a beat's blood in the finger at PHASE (0 to 1) of the beat: a quick rise, then
// a slower ebb.
double blood(double phase) {
    constexpr double rise = 0.15;
    constexpr double pi = 3.14159265358979323846;
    if (phase < rise) return 0.5 - 0.5 * std::cos(pi * phase / rise);
    return std::exp(-(phase - rise) / 0.25);
}

int writeWord(int fd, unsigned char reg, unsigned value) {
    i2c_smbus_data data{};
    data.word = static_cast<unsigned short>(value);
    i2c_smbus_ioctl_data args{};
    args.read_write = I2C_SMBUS_WRITE;
    args.command = reg;
    args.size = I2C_SMBUS_WORD_DATA;
    args.data = &data;
    return ioctl(fd, I2C_SMBUS, &args);
}

}  // namespace

int main(int argc, char *argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: als-pulse BUS BPM SECONDS\n");
        return 2;
    }
    const double bpm = std::atof(argv[2]);
    const double runFor = std::atof(argv[3]);
    if (bpm < 30.0 || bpm > 220.0 || runFor <= 0.0) {
        std::fprintf(stderr, "als-pulse: BPM from 30 to 220, SECONDS above 0\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDWR);
    if (fd < 0 || ioctl(fd, I2C_SLAVE, address) < 0) {
        std::fprintf(stderr, "%s %s: %s\n", fd < 0 ? "open" : "ioctl I2C_SLAVE", argv[1], std::strerror(errno));
        return 1;
    }
    const double start = seconds();
    const double beat = 60.0 / bpm;
    for (double t = 0.0; t < runFor; t = seconds() - start) {
        const double phase = std::fmod(t, beat) / beat;
        const double count = steadyCount * (1.0 - pulseShare * blood(phase));
        if (writeWord(fd, alsRegister, static_cast<unsigned>(std::lround(count))) < 0) {
            std::fprintf(stderr, "ioctl I2C_SMBUS %s: %s\n", argv[1], std::strerror(errno));
            close(fd);
            return 1;
        }
        const timespec step{0, stepNs};
        nanosleep(&step, nullptr);
    }
    close(fd);
    return 0;
}
