# The Windows build's tests, all under Wine (cmake/windows.cmake makes the
# prefix):
#   - the tests of the headers that build for Windows, compiled with mingw
#     and run as Windows programs (label "headers");
#   - the programs' suite: the test runner starts processes the POSIX way,
#     so the suite is built for this machine, in host/ (a build of this
#     project with the host's g++), and its cases start this build's .exe
#     files through wine/run, from programs/ (label "programs"), with the
#     cases that Wine cannot show labelled and left out by the preset;
#   - windows/windows_test: the README's examples, and what only Windows
#     does: binary standard streams, "Broken pipe" where Linux stops on
#     SIGPIPE, 64-bit offsets.
# Every one of them needs the fixture "wine": a server that stays up, started
# by wine.start before them and stopped by wine.stop after them, whatever
# their outcome.
include(ExternalProject)

if(NOT (WINE64 AND WINESERVER))
  return()
endif()

add_test(NAME wine.start COMMAND ${WINE_DIR}/server start)
add_test(NAME wine.stop COMMAND ${WINE_DIR}/server stop)
set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine LABELS "headers;programs")
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine LABELS "headers;programs")

# The tests of the headers that build for Windows, each run whole (one Wine
# start per test program), built by windows/header_tests with GoogleTest
# from the sources that libgtest-dev installs. Left out: scan_test and
# format_test, which compare with the C library's own conversions through
# fmemopen; streams_test, which drives the streams through POSIX pipes,
# signals and sockets; input_blocks_test, which tests the mapping of a
# file, which the Windows programs do not do.
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, to build it for Windows")
set(header_tests
  console/integer_test.cpp
  dialogues/subtractions_test.cpp
  dialogues/term_lines_test.cpp
  drawings/natural_test.cpp
  filters/text_counts_test.cpp
  filters/letter_shift_test.cpp
  numeric/values_test.cpp
  sequences/suivant_test.cpp)
set(HEADER_TESTS_DIR ${PROJECT_BINARY_DIR}/header_tests)
set(header_test_programs)
foreach(source IN LISTS header_tests)
  get_filename_component(name ${source} NAME_WE)
  get_filename_component(folder ${source} DIRECTORY)
  list(APPEND header_test_programs ${HEADER_TESTS_DIR}/${folder}_${name}.exe)
  add_test(NAME headers.${folder}.${name} COMMAND ${WINE_DIR}/run ${HEADER_TESTS_DIR}/${folder}_${name}.exe)
  set_tests_properties(headers.${folder}.${name} PROPERTIES LABELS headers FIXTURES_REQUIRED wine)
endforeach()
string(REPLACE ";" "|" header_tests_argument "${header_tests}")
ExternalProject_Add(header_tests
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/windows/header_tests
  BINARY_DIR ${HEADER_TESTS_DIR}
  LIST_SEPARATOR |
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DMINGW_THREADS=posix
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DSOURCE=${PROJECT_SOURCE_DIR} -DCONFIG=${PROJECT_BINARY_DIR}/include
    -DGTEST_SOURCE_DIR=${GTEST_SOURCE_DIR} -DTESTS=${header_tests_argument}
    -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=${HEADER_TESTS_DIR}
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${header_test_programs}
  INSTALL_COMMAND "")

# The programs' suite, built for this machine.
set(HOST_CXX_COMPILER g++ CACHE STRING "The compiler of the programs' suite, which runs on this machine")
set(HOST_DIR ${PROJECT_BINARY_DIR}/host)
ExternalProject_Add(host_suite
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${HOST_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${HOST_CXX_COMPILER}
    -DPROGRAMS_LAUNCHER=${WINE_DIR}/run
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${HOST_DIR}/cases.json
  INSTALL_COMMAND ""
  USES_TERMINAL_CONFIGURE ON
  USES_TERMINAL_BUILD ON)

# The suite's cases that Wine cannot show, as regular expressions of their
# names, each with the label that leaves it out (CMakePresets.json's windows
# test preset excludes both labels) and why:
#   terminal  the cases driven on a terminal: Wine's console, between the
#             terminal and the program, draws on it with escapes of its own
#             (hiding and showing the cursor, clearing lines) and echoes
#             the typed line as it sees it, so the bytes on the terminal
#             are Wine's, not the program's;
#   sigpipe   the cases that expect the program to be stopped by SIGPIPE:
#             Windows has no such signal; there the program reports
#             "Broken pipe" and ends with status 1, which
#             windows/windows_test checks.
set(left_out_cases
  "Terminal|WaitsOnlyForWhatTheFirstAnswerDidNotGive|Copie\\.ShowsEachPieceAsItArrives|JusquaB\\.StopsAtTheBWithoutWaitingForTheEndOfInput"
  terminal
  "IoErrors\\.AReaderThatHasGoneEndsTheProgramPromptly"
  sigpipe)
set(program_cases ${PROJECT_BINARY_DIR}/program_cases.cmake)
add_custom_command(OUTPUT ${program_cases}
  COMMAND ${CMAKE_COMMAND} -DCASES=${HOST_DIR}/cases.json -DHOST=${HOST_DIR} -DOUTPUT=${program_cases}
    -DPROGRAMS_DIR=${PROJECT_BINARY_DIR}/programs "-DLEFT_OUT=${left_out_cases}"
    -P ${PROJECT_SOURCE_DIR}/windows/program_cases.cmake
  DEPENDS host_suite ${HOST_DIR}/cases.json ${PROJECT_SOURCE_DIR}/windows/program_cases.cmake
  COMMENT "Listing the programs' cases for ctest, each to run under Wine"
  VERBATIM)
add_custom_target(program_cases ALL DEPENDS ${program_cases})
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/include_program_cases.cmake @ONLY CONTENT [=[
if(EXISTS "@program_cases@")
  include("@program_cases@")
endif()
]=])
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_BINARY_DIR}/include_program_cases.cmake)

# The README's examples and what only Windows does, against this machine's
# programs of the same sources (host/bin).
add_test(NAME windows.streams COMMAND ${PROJECT_SOURCE_DIR}/windows/windows_test ${WINE_DIR}/run
  ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${HOST_DIR}/bin ${PROJECT_SOURCE_DIR})
set_tests_properties(windows.streams PROPERTIES LABELS programs FIXTURES_REQUIRED wine)

# Each .exe of the zip at most 100 KB.
set(program_files)
foreach(program IN LISTS programs)
  list(APPEND program_files $<TARGET_FILE:${program}>)
endforeach()
add_test(NAME windows.sizes COMMAND ${CMAKE_COMMAND} "-DPROGRAMS=${program_files}" -DMOST=100000
  -P ${PROJECT_SOURCE_DIR}/windows/sizes.cmake)
set_tests_properties(windows.sizes PROPERTIES LABELS package)
