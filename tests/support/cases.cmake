# case_facts(test programs program-var kind-var): the program and the kind
# of a case of a program's test, from its full name.
#
# The kind is the first word of the name, up to its first "_", "/" or ".":
# Described, Implementer, Mended or Streams, or Tables for a check of the
# project's own tables. The program is the only one of the test executable,
# or else the one that the name holds as a word ("Mended/IoErrors.Test/pgcd",
# "Described_Numeric/Demonstrations.Test/tableau_InputClosed"), or that a
# word begins with ("Mended_Long.CopieCopies...").
function(case_facts test programs program_var kind_var)
  if(NOT test MATCHES "^(Described|Implementer|Mended|Streams|Tables)[_/.]")
    message(FATAL_ERROR "the case ${test} does not begin with its kind: Described, Implementer, Mended, Streams "
      "(or Tables for a check of the project's own tables)")
  endif()
  string(TOLOWER "${CMAKE_MATCH_1}" kind)
  set(program "")
  list(LENGTH programs count)
  if(count EQUAL 1)
    set(program ${programs})
  else()
    string(TOLOWER "${test}" lower)
    foreach(candidate IN LISTS programs)
      if(lower MATCHES "(^|[/._])${candidate}($|[/._])")
        set(program ${candidate})
      endif()
    endforeach()
    if(program STREQUAL "")
      foreach(candidate IN LISTS programs)
        if(lower MATCHES "(^|[/._])${candidate}")
          set(program ${candidate})
        endif()
      endforeach()
    endif()
  endif()
  if(program STREQUAL "" AND NOT kind STREQUAL "tables")
    message(FATAL_ERROR "no program named in the test ${test}")
  endif()
  set(${program_var} "${program}" PARENT_SCOPE)
  set(${kind_var} "${kind}" PARENT_SCOPE)
endfunction()
