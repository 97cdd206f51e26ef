# Cross build for aarch64 Linux with Debian's g++-aarch64-linux-gnu, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QuirlexTriple aarch64-linux-gnu)
set(QuirlexQemuName qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)
