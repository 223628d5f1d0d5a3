# Cross build for Linux on 64-bit ARM with Debian's cross toolchain; the
# tests run under qemu-user, so ctest works unchanged.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The toolchain's own C and C++ runtime lies in /usr/aarch64-linux-gnu;
# the libraries owconv links (libzip, libarchive, nettle, libmicrohttpd,
# Google Benchmark) are Debian's arm64 packages, installed beside the
# native ones through multiarch (tests/run.sh), in /usr/lib/aarch64-linux-gnu
# with their headers in /usr/include. Searching under / finds those and,
# as the library architecture is aarch64-linux-gnu, never the native
# /usr/lib/x86_64-linux-gnu.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the arm64 packages' .pc files alone: the native ones
# name the native libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
unset(ENV{PKG_CONFIG_PATH})

# The emulator's programs take the dynamic loader and the C library from one
# Debian package: the arm64 libc6 where multiarch has installed it (the
# libraries above need it, and the cross toolchain's older copy in
# /usr/aarch64-linux-gnu, found first under -L, would pair its loader with
# that libc6, which hangs threaded programs), the cross toolchain's alone
# where it has not.
if(EXISTS /lib/ld-linux-aarch64.so.1)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
endif()
