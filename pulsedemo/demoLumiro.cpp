#include <unistd.h>

#include <iostream>

#include "Diagnostic.h"
#include "Lumiro.h"

// The pulse demo: brings the sensor up, then samples it every 10 µs until killed.
int main() {
    try {
        Lumiro lumiro;
        lumiro.initVEML(veml::ADDRESS);
        lumiro.powerSaving(0);
        lumiro.AutoRange();
        std::cout << "=== Lumiro test ===" << std::endl;
        std::cout << "Lux, White" << std::endl;
        lumiro.start(Lumiro::tickPeriodNs);
        // Every tick cuts the sleep short; the time left does not matter.
        for (;;) sleep(100);
    } catch (const char *failure) {
        diagnostic::noteText(failure);
        return 1;
    }
}
