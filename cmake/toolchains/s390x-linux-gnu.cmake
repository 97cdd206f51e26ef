# Cross build for s390x Linux with Debian's g++-s390x-linux-gnu; the programs,
# tests included, run under qemu-user (Debian's qemu-user-static), which finds
# the target's shared libraries under /usr/s390x-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QuirlexTriple s390x-linux-gnu)
set(CMAKE_C_COMPILER ${QuirlexTriple}-gcc)
set(CMAKE_CXX_COMPILER ${QuirlexTriple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QuirlexTriple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(QuirlexQemu qemu-s390x-static qemu-s390x REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QuirlexQemu} -L /usr/${QuirlexTriple})
