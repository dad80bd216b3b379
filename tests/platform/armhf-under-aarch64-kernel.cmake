# The armhf cross build as CMake sees a native build on Raspberry Pi OS 32-bit under a 64-bit
# kernel (a Pi 4 or 5 as it comes): the compiler builds 32-bit ARM code, while the build
# machine's kernel, and so CMAKE_SYSTEM_PROCESSOR, says aarch64.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/toolchains/arm-linux-gnueabihf.cmake)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
