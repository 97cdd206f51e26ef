# The two files that a Debian package carries in /usr/share/doc/<package>, made
# from the sources at configure time:
#   QuirlexDebianCopyright(<LICENSE> <output>): the machine-readable copyright
#     file, with the copyright line and the licence text of LICENSE (MIT, which
#     Debian calls Expat).
#   QuirlexDebianChangelog(<NEWS.md> <package> <maintainer> <output>): the
#     changelog of a native package, one entry per version of NEWS.md, newest
#     first, compressed as Debian wants it (gzip -9n, no name, no time stamp).
# NEWS.md is read line by line without CMake lists, so that its text may hold
# semicolons and brackets.

# Splits Text at its line ends into Lines_0 ... Lines_<n-1> in the caller's
# scope and sets <Count> to n.
function(QuirlexSplitLines Text Prefix Count)
  set(Rest "${Text}")
  set(n 0)
  while(NOT Rest STREQUAL "")
    string(FIND "${Rest}" "\n" End)
    if(End EQUAL -1)
      set(Line "${Rest}")
      set(Rest "")
    else()
      string(SUBSTRING "${Rest}" 0 ${End} Line)
      math(EXPR Next "${End} + 1")
      string(SUBSTRING "${Rest}" ${Next} -1 Rest)
    endif()
    set(${Prefix}_${n} "${Line}" PARENT_SCOPE)
    math(EXPR n "${n} + 1")
  endwhile()
  set(${Count} ${n} PARENT_SCOPE)
endfunction()

function(QuirlexDebianCopyright License Output)
  file(READ "${License}" Text)
  QuirlexSplitLines("${Text}" Line Count)
  set(Holder "")
  set(Body "")
  set(InBody OFF)
  math(EXPR Last "${Count} - 1")
  foreach(k RANGE ${Last})
    set(Line "${Line_${k}}")
    if(NOT Holder AND Line MATCHES "^Copyright \\(c\\) ([0-9].*)$")
      set(Holder "${CMAKE_MATCH_1}")
    elseif(Holder AND NOT InBody AND NOT Line STREQUAL "")
      set(InBody ON)
    endif()
    if(InBody)
      if(Line STREQUAL "")
        string(APPEND Body " .\n")
      else()
        string(APPEND Body " ${Line}\n")
      endif()
    endif()
  endforeach()
  if(NOT Holder OR Body STREQUAL "")
    message(FATAL_ERROR "${License}: no \"Copyright (c) ...\" line followed by the licence text")
  endif()
  file(WRITE "${Output}"
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: Quirlex\n"
    "Upstream-Contact: the Quirlex authors, through the project's issue tracker\n"
    "\n"
    "Files: *\n"
    "Copyright: ${Holder}\n"
    "License: Expat\n"
    "\n"
    "License: Expat\n"
    "${Body}")
endfunction()

# The day of the week of a date, as Debian's changelog writes it (Sakamoto's
# method).
function(QuirlexWeekday Year Month Day Result)
  set(Offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR Index "${Month} - 1")
  list(GET Offsets ${Index} Offset)
  set(y ${Year})
  if(Month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR d "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${Offset} + ${Day}) % 7")
  set(Names Sun Mon Tue Wed Thu Fri Sat)
  list(GET Names ${d} Name)
  set(${Result} ${Name} PARENT_SCOPE)
endfunction()

function(QuirlexDebianChangelog News Package Maintainer Output)
  file(READ "${News}" Text)
  QuirlexSplitLines("${Text}" Line Count)
  set(Months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(Changelog "")
  set(Trailer "")
  math(EXPR Last "${Count} - 1")
  foreach(k RANGE ${Last})
    set(Line "${Line_${k}}")
    if(Line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
      set(Version "${CMAKE_MATCH_1}")
      set(Year ${CMAKE_MATCH_2})
      # Without the leading zero: "08" is no number to math().
      math(EXPR Month "1${CMAKE_MATCH_3} - 100")
      math(EXPR Day "1${CMAKE_MATCH_4} - 100")
      QuirlexWeekday(${Year} ${Month} ${Day} Weekday)
      math(EXPR MonthIndex "${Month} - 1")
      list(GET Months ${MonthIndex} MonthName)
      string(REGEX REPLACE "\n+$" "\n" Changelog "${Changelog}")
      string(APPEND Changelog "${Trailer}${Package} (${Version}) unstable; urgency=medium\n\n")
      set(Trailer "\n -- ${Maintainer}  ${Weekday}, ${Day} ${MonthName} ${Year} 00:00:00 +0000\n\n")
    elseif(Trailer STREQUAL "" OR Line MATCHES "^#")
      # Before the first version, and any other heading.
    elseif(Line MATCHES "^- (.*)$")
      string(APPEND Changelog "  * ${CMAKE_MATCH_1}\n")
    elseif(Line MATCHES "^  +(.*)$")
      string(APPEND Changelog "    ${CMAKE_MATCH_1}\n")
    elseif(Line STREQUAL "")
      # A blank line where NEWS.md has one, never two in a row.
      if(NOT Changelog MATCHES "\n\n$")
        string(APPEND Changelog "\n")
      endif()
    else()
      string(APPEND Changelog "  ${Line}\n")
    endif()
  endforeach()
  if(Trailer STREQUAL "")
    message(FATAL_ERROR "${News}: no version heading such as \"## 1.0 (2026-12-16)\"")
  endif()
  string(REGEX REPLACE "\n+$" "\n" Changelog "${Changelog}")
  string(APPEND Changelog "${Trailer}")
  string(REGEX REPLACE "\n\n$" "\n" Changelog "${Changelog}")
  # Debian's tools want the lines of an entry no longer than 80 characters.
  QuirlexSplitLines("${Changelog}" Out OutCount)
  math(EXPR Last "${OutCount} - 1")
  foreach(k RANGE ${Last})
    string(LENGTH "${Out_${k}}" Length)
    if(Length GREATER 80 AND NOT Out_${k} MATCHES "^ -- ")
      message(FATAL_ERROR "${News}: a changelog line is longer than 80 characters:\n${Out_${k}}")
    endif()
  endforeach()
  get_filename_component(Directory "${Output}" DIRECTORY)
  file(MAKE_DIRECTORY "${Directory}")
  string(REGEX REPLACE "\\.gz$" "" Plain "${Output}")
  file(WRITE "${Plain}" "${Changelog}")
  find_program(QUIRLEX_GZIP gzip REQUIRED)
  execute_process(COMMAND "${QUIRLEX_GZIP}" -9nf "${Plain}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()
