# IBM Z Linux, big-endian (Debian: g++-s390x-linux-gnu): the build that shows
# any byte order the code assumes.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZAV_CROSS_TRIPLE s390x-linux-gnu)
set(ZAV_QEMU_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
