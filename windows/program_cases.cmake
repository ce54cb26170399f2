# cmake -DCASES=host/cases.json -DHOST=host -DOUTPUT=program_cases.cmake
#       -DPROGRAMS_DIR=programs "-DLEFT_OUT=regex;label;..." -P program_cases.cmake
#
# Writes the ctest lines of every case that cases.json lists: each runs its
# test executable of the host build with its arguments, in its working
# folder, with the programs taken from PROGRAMS_DIR, under the fixture
# "wine". Its labels are "programs", its program and its kind, "long" for a
# long case, and the label of the first LEFT_OUT expression that matches
# its name.
cmake_minimum_required(VERSION 3.25)
file(READ "${CASES}" json)
string(JSON count LENGTH "${json}" cases)
math(EXPR last "${count} - 1")
set(lines "")
foreach(i RANGE ${last})
  string(JSON case GET "${json}" cases ${i})
  string(JSON name GET "${case}" name)
  string(JSON executable GET "${case}" executable)
  string(JSON folder GET "${case}" working_directory)
  string(JSON program GET "${case}" program)
  string(JSON kind GET "${case}" kind)
  string(JSON long GET "${case}" long)
  string(JSON arguments_count LENGTH "${case}" arguments)
  set(arguments "")
  math(EXPR last_argument "${arguments_count} - 1")
  foreach(a RANGE ${last_argument})
    string(JSON argument GET "${case}" arguments ${a})
    string(APPEND arguments " [==[${argument}]==]")
  endforeach()
  set(labels "programs;${program};${kind}")
  if(long)
    string(APPEND labels ";long")
  endif()
  set(rules ${LEFT_OUT})
  while(rules)
    list(POP_FRONT rules expression label)
    if(name MATCHES "${expression}")
      string(APPEND labels ";${label}")
      break()
    endif()
  endwhile()
  string(APPEND lines "add_test([==[${name}]==] [==[${HOST}/${executable}]==]${arguments})\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${HOST}/${folder}]==] "
    "LABELS [==[${labels}]==] ENVIRONMENT [==[PROGRAMS_DIR=${PROGRAMS_DIR}]==] FIXTURES_REQUIRED wine)\n")
endforeach()
file(WRITE "${OUTPUT}" "${lines}")
