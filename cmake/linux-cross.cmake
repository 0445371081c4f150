# Cross build for another Linux architecture with Debian's cross compilers
# (g++-<triple>); included by the per-architecture toolchain files, which set
# ZAV_CROSS_TRIPLE and CMAKE_SYSTEM_PROCESSOR. Programs are linked statically,
# so qemu-user runs the tests without the target's shared libraries; the
# emulator still gets the cross sysroot for anything that loads one.

set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${ZAV_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZAV_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ZAV_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)



# ctest runs the test programs through qemu-user (Debian: qemu-user-static).
find_program(ZAV_QEMU qemu-${ZAV_QEMU_ARCH}-static)
if(ZAV_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${ZAV_QEMU};-L;/usr/${ZAV_CROSS_TRIPLE}")
endif()
