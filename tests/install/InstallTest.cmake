# Installs the build tree into a fresh prefix and checks what a user gets there:
# the program, which runs and answers a wrong command line with its usage text
# and exit status 2 under a banner with the project's VERSION, the manual page, identical to the one built, and the
# licence (LICENSE, or Debian's copyright file) with the MIT permission notice.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<new dir> -DSOURCE_DIR=<source>
#         -DPROGRAM=<program> -DMANPAGE=<manual page> -DMANPAGE_SOURCE=<built page>
#         -DLICENCE=<licence> -DVERSION=<version> [-DEMULATOR=<command list>] -P InstallTest.cmake
# PROGRAM, MANPAGE and LICENCE are paths relative to the prefix; EMULATOR runs
# the program of a build for another system (wine, qemu-user).
foreach(Var BUILD_DIR PREFIX SOURCE_DIR PROGRAM MANPAGE MANPAGE_SOURCE LICENCE VERSION)
  if(NOT ${Var})
    message(FATAL_ERROR "InstallTest: ${Var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE Status OUTPUT_VARIABLE Log ERROR_VARIABLE Log)
if(NOT Status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${Status}):\n${Log}")
endif()

set(Program "${PREFIX}/${PROGRAM}")
set(ManPage "${PREFIX}/${MANPAGE}")
set(Licence "${PREFIX}/${LICENCE}")
foreach(File "${Program}" "${ManPage}" "${Licence}")
  if(NOT EXISTS "${File}")
    message(FATAL_ERROR "not installed: ${File}")
  endif()
endforeach()

execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${MANPAGE_SOURCE}" "${ManPage}"
                RESULT_VARIABLE Differs)
if(NOT Differs EQUAL 0)
  message(FATAL_ERROR "the installed manual page differs from ${MANPAGE_SOURCE}")
endif()

file(READ "${Licence}" LicenceText)
if(NOT LicenceText MATCHES "Copyright[^\n]* 2026 the Quirlex authors\n.*Permission is hereby granted, free of charge")
  message(FATAL_ERROR "${Licence} holds no MIT licence of the Quirlex authors")
endif()

# No arguments: the banner and the usage text, exit status 2, nothing opened.
execute_process(COMMAND ${EMULATOR} "${Program}" WORKING_DIRECTORY "${PREFIX}"
                RESULT_VARIABLE Status OUTPUT_VARIABLE Output ERROR_VARIABLE Errors)
if(NOT Status EQUAL 2)
  message(FATAL_ERROR "the installed program exited with ${Status}, not 2:\n${Output}${Errors}")
endif()
string(REPLACE "." "\\." VersionPattern "${VERSION}")
if(NOT Output MATCHES "\nThis is Quirlex ${VersionPattern} ")
  message(FATAL_ERROR "the installed program's banner does not name version ${VERSION}:\n${Output}")
endif()
if(NOT Output MATCHES "\nUsage: Quirlex \\(num/den\\)\\[select\\]modulo:pagespecs Input Output\n")
  message(FATAL_ERROR "the installed program printed no usage text:\n${Output}")
endif()
message(STATUS "installed and ran ${Program}")
