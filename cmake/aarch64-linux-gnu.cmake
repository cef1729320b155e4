# Builds for 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu)
# against the arm64 libraries installed through multiarch, and runs what it builds
# under qemu-user. The top CMakeLists' floating-point flags apply here as on the
# native build: the point of this build is to show that the samples do not depend
# on the CPU.
#
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch keeps arm64 libraries in /usr/lib/aarch64-linux-gnu beside the host's:
# pkg-config must see only those .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# CMake runs test binaries through this: GoogleTest discovery at build time and
# every add_test() of a target. The programs load the arm64 C and C++ runtime of
# multiarch (libc6:arm64, libstdc++6:arm64) from where the loader looks anyway;
# not the cross toolchain's copy through qemu's -L, under which qemu-user 7.2
# never finishes a fork()ed child.
find_program(VIMBREL_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VIMBREL_QEMU_AARCH64}")
