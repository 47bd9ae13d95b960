# Cross build for armhf, 32-bit Raspberry Pi OS (Pi 2 and later), with Debian's cross compiler
# (crossbuild-essential-armhf) and the armhf multiarch packages (libi2c-dev:armhf, libgtest-dev:armhf,
# libgmock-dev:armhf). Test programs run under qemu-arm-static.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

# Programs (cmake, the shell) from the build machine; libraries, headers and CMake packages from
# the target's multiarch folders, which CMAKE_LIBRARY_ARCHITECTURE points the searches at.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config reads the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)

# The multiarch loader and libraries sit where the emulator looks (/lib, /usr/lib/arm-linux-gnueabihf).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-arm-static)
set(LUMIRO_DEB_ARCH armhf)
