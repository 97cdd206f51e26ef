# The common part of the Linux cross builds: Debian's cross compilers for
# QuirlexTriple, and qemu-user (Debian's qemu-user-static) for the programs,
# tests included, which finds the target's shared libraries under /usr/<triple>.
# The including toolchain file sets CMAKE_SYSTEM_PROCESSOR, QuirlexTriple and
# QuirlexQemuName first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QuirlexTriple}-gcc)
set(CMAKE_CXX_COMPILER ${QuirlexTriple}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QuirlexTriple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(QuirlexQemu ${QuirlexQemuName}-static ${QuirlexQemuName} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QuirlexQemu} -L /usr/${QuirlexTriple})
