# 64-bit Arm Linux, little-endian (Debian: g++-aarch64-linux-gnu).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZAV_CROSS_TRIPLE aarch64-linux-gnu)
set(ZAV_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
