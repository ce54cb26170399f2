# Run by ctest after the discovery of one test executable's cases (the list
# is in the variable named by LABELS_LIST): gives each case a label with the
# name of its program and one with its kind, which the case declares as the
# first word of its name (see runner::Kind in runner.hpp):
#
#   Described_Pgcd.Test, Described_Group/Suite.Test/Row   described
#   Implementer...                                        implementer
#   Mended...                                             mended
#   Streams...                                            streams
#   Tables...    a check of the project's own tables: labelled "tables"
#                only, since it is no case of a program.
#
# A case without one of these words is an error of the test.
include(${CMAKE_CURRENT_LIST_DIR}/cases.cmake)
foreach(test IN LISTS ${LABELS_LIST})
  case_facts("${test}" "${LABELS_PROGRAMS}" program kind)
  if(kind STREQUAL "tables")
    set_tests_properties("${test}" PROPERTIES LABELS tables)
  else()
    set_tests_properties("${test}" PROPERTIES LABELS "${LABELS_BASE};${program};${kind}")
  endif()
endforeach()
