# cmake -DEXECUTABLES=list.cmake -DBUILD_DIR=... -DOUTPUT=cases.json -P write_cases.cmake
#
# Lists the cases of every test executable of programs, as GoogleTest lists
# them, and writes them with their program and kind (support/cases.cmake)
# as JSON, so that a tool can run each case without ctest:
#
#   {"cases": [
#     {"name": "Mended_LargeValues/Pgcd.FindsTheDivisorAndCountsTheSteps/...",
#      "executable": "tests/dialogues/pgcd_test", "arguments": ["--gtest_filter=...",
#      "--gtest_also_run_disabled_tests"], "working_directory": "tests/dialogues",
#      "program": "pgcd", "kind": "mended", "long": false,
#      "title": "finds the divisor and counts the steps: 1 and 2147483647 ..."},
#     ...]}
#
# Paths are relative to the build tree. The checks of the project's own
# tables are no cases of programs and are left out. EXECUTABLES sets
# CASE_EXECUTABLES to entries "path|programs|labels", the lists joined by
# commas; EMULATOR, when set, runs the executables of a cross build.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/cases.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/manifest.cmake)
include(${EXECUTABLES})

# The words of a CamelCase name: FindsTheDivisor gives "finds the divisor".
function(name_words name out)
  string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1 \\2" spaced "${name}")
  string(REGEX REPLACE "([a-zA-Z])([0-9])" "\\1 \\2" spaced "${spaced}")
  string(REGEX REPLACE "([A-Z])([A-Z][a-z])" "\\1 \\2" spaced "${spaced}")
  string(TOLOWER "${spaced}" spaced)
  set(${out} "${spaced}" PARENT_SCOPE)
endfunction()

set(body "")
set(separator "")
foreach(entry IN LISTS CASE_EXECUTABLES)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 executable)
  list(GET fields 1 programs)
  list(GET fields 2 labels)
  string(REPLACE "," ";" programs "${programs}")
  string(REPLACE "," ";" labels "${labels}")
  set(long false)
  if("long" IN_LIST labels)
    set(long true)
  endif()
  get_filename_component(folder "${executable}" DIRECTORY)
  set(listing "${OUTPUT}.listing.json")
  execute_process(COMMAND ${EMULATOR} "${executable}" --gtest_list_tests "--gtest_output=json:${listing}"
    WORKING_DIRECTORY "${folder}" RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${executable} could not list its cases: ${errors}")
  endif()
  file(READ "${listing}" cases)
  file(REMOVE "${listing}")
  file(RELATIVE_PATH relative_executable "${BUILD_DIR}" "${executable}")
  file(RELATIVE_PATH relative_folder "${BUILD_DIR}" "${folder}")
  json_string("${relative_executable}" executable_json)
  json_string("${relative_folder}" folder_json)
  string(JSON suites LENGTH "${cases}" testsuites)
  math(EXPR last_suite "${suites} - 1")
  foreach(s RANGE ${last_suite})
    string(JSON suite GET "${cases}" testsuites ${s} name)
    string(JSON count LENGTH "${cases}" testsuites ${s} testsuite)
    math(EXPR last "${count} - 1")
    foreach(t RANGE ${last})
      string(JSON test GET "${cases}" testsuites ${s} testsuite ${t} name)
      string(JSON param ERROR_VARIABLE no_param GET "${cases}" testsuites ${s} testsuite ${t} value_param)
      set(name "${suite}.${test}")
      case_facts("${name}" "${programs}" program kind)
      if(kind STREQUAL "tables")
        continue()
      endif()
      string(REGEX REPLACE "/.*" "" test_words "${test}")
      name_words("${test_words}" title)
      if(NOT no_param STREQUAL "NOTFOUND" OR param STREQUAL "")
        set(param "")
      endif()
      if(NOT param STREQUAL "")
        string(APPEND title ": ${param}")
      endif()
      json_string("${name}" name_json)
      json_string("--gtest_filter=${name}" filter_json)
      json_string("${program}" program_json)
      json_string("${title}" title_json)
      string(APPEND body "${separator}  {\"name\": ${name_json}, \"executable\": ${executable_json}, "
        "\"arguments\": [${filter_json}, \"--gtest_also_run_disabled_tests\"], "
        "\"working_directory\": ${folder_json}, \"program\": ${program_json}, \"kind\": \"${kind}\", "
        "\"long\": ${long}, \"title\": ${title_json}}")
      set(separator ",\n")
    endforeach()
  endforeach()
endforeach()
file(WRITE "${OUTPUT}" "{\"cases\": [\n${body}\n]}\n")
