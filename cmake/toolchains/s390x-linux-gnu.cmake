# Cross build for s390x Linux (big-endian) with Debian's g++-s390x-linux-gnu, run
# under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QuirlexTriple s390x-linux-gnu)
set(QuirlexQemuName qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)
