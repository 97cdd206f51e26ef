# Cross build for 64-bit Windows with Debian's MinGW-w64 (the posix-threads
# compilers of g++-mingw-w64-x86-64-posix). The programs, tests included, run
# under wine (Debian's wine64) through cmake/wine-run.sh:
#   cmake --preset mingw && cmake --build --preset mingw && ctest --preset mingw
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QuirlexTriple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QuirlexTriple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QuirlexTriple}-g++-posix)
set(CMAKE_RC_COMPILER ${QuirlexTriple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QuirlexTriple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh)
