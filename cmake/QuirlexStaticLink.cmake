# QuirlexCanLinkStatically(<var>): sets <var> to ON where a static program links:
# MinGW-w64, and Linux with the GNU C library when a small C++ program that uses
# streams and exceptions links with -static (the C and C++ static libraries are
# installed). OFF everywhere else (macOS, the BSDs, musl without its static
# libraries, a compiler whose C++ library has no static archive).
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

function(QuirlexCanLinkStatically Result)
  if(MINGW)
    set(${Result} ON PARENT_SCOPE)
    return()
  endif()
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(${Result} OFF PARENT_SCOPE)
    return()
  endif()
  cmake_push_check_state(RESET)
  check_cxx_source_compiles([=[
#include <cstdio>
#ifndef __GLIBC__
#error "not the GNU C library"
#endif
int main() { return 0; }
]=] QuirlexHasGlibc)
  set(CanLink OFF)
  if(QuirlexHasGlibc)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static)
    check_cxx_source_compiles([=[
#include <iostream>
#include <stdexcept>
int main(int argc, char**) {
  try {
    if (argc > 5)
      throw std::runtime_error("many");
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
  }
  return 0;
}
]=] QuirlexLinksStatically)
    if(QuirlexLinksStatically)
      set(CanLink ON)
    endif()
  endif()
  cmake_pop_check_state()
  set(${Result} ${CanLink} PARENT_SCOPE)
endfunction()
