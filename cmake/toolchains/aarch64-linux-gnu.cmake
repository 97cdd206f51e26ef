# Cross build for aarch64 Linux with Debian's g++-aarch64-linux-gnu; the programs,
# tests included, run under qemu-user (Debian's qemu-user-static), which finds
# the target's shared libraries under /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QuirlexTriple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${QuirlexTriple}-gcc)
set(CMAKE_CXX_COMPILER ${QuirlexTriple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QuirlexTriple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(QuirlexQemu qemu-aarch64-static qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QuirlexQemu} -L /usr/${QuirlexTriple})
