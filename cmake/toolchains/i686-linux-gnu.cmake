# Cross build for 32-bit x86 (i686) Linux with Debian's g++-i686-linux-gnu; the programs,
# tests included, run under qemu-user (Debian's qemu-user-static), which finds
# the target's shared libraries under /usr/i686-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QuirlexTriple i686-linux-gnu)
set(CMAKE_C_COMPILER ${QuirlexTriple}-gcc)
set(CMAKE_CXX_COMPILER ${QuirlexTriple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QuirlexTriple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(QuirlexQemu qemu-i386-static qemu-i386 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QuirlexQemu} -L /usr/${QuirlexTriple})
# Every program static, the tests too: under qemu-i386, a dynamically linked
# 32-bit program hangs in fork (the tests start the program as a child), while
# a static one runs. The kernels that run 32-bit programs natively need neither.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
