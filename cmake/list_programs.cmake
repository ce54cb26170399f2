# cmake -DMANIFEST=build/release/programs.json [-DWITH_DESCRIPTIONS=ON] -P cmake/list_programs.cmake
#
# Prints the programs of a build's manifest, one a line, in their order;
# with WITH_DESCRIPTIONS, each followed by a tab and its description.
cmake_minimum_required(VERSION 3.25)
file(READ "${MANIFEST}" manifest)
string(JSON count LENGTH "${manifest}" programs)
math(EXPR last "${count} - 1")
set(lines "")
foreach(i RANGE ${last})
  string(JSON name GET "${manifest}" programs ${i} name)
  if(WITH_DESCRIPTIONS)
    string(JSON description GET "${manifest}" programs ${i} description)
    string(APPEND lines "${name}\t${description}\n")
  else()
    string(APPEND lines "${name}\n")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${lines}")
