# Cross build for 32-bit x86 (i686) Linux with Debian's g++-i686-linux-gnu, run
# under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QuirlexTriple i686-linux-gnu)
set(QuirlexQemuName qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)
# Every program static, the tests too: under qemu-i386, a dynamically linked
# 32-bit program hangs in fork (the tests start the program as a child), while
# a static one runs. The kernels that run 32-bit programs natively need neither.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
