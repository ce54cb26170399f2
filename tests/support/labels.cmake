# Run by ctest after the discovery of one test executable's cases (the list
# is in the variable named by LABELS_LIST): gives each case a label with the
# name of its program and one with its kind of check.
#
#   described  what each program is described to do: messages, reading rules,
#              results, the worked examples and the edge cases;
#   limits     where the programs mend a fault of plain 32-bit arithmetic
#              (pgcd in 64 bits, the exact triangle from row 30 on, counts beyond 4 GiB) or
#              settle what is left to the implementer (division by zero);
#   streams    I/O errors reported with a status and one line, a reader that
#              goes away, prompts visible through a pipe, pieces passed on as
#              they arrive, slow peers and interruptions.
#
# Every case is "described" unless one of these patterns matches its name.
set(kind_limits
  "^LargeValues/Pgcd\\."
  "^TriangleRows\\.(Row30|Row400)"
  "^TriangleRows/WholeTriangles\\.HoldTheExactCoefficients/DownToRow(30|67|131)$"
  "^Integers/Operations\\.PrintAsDescribed/(APositiveNumberBy0|ANegativeNumberBy0|0By0|TheLowestIntegerByMinus1)"
  "^Long\\.")
set(kind_streams
  "^EveryProgram/Faults\\."
  "^Streams\\."
  "ThroughPipes$"
  "^(Motifs\\.ShowsEachPromptBeforeWaiting|TriangleRows\\.ShowsThePromptBeforeWaiting)$"
  "^Operations\\.WaitsOnlyForWhatTheFirstAnswerDidNotGive$"
  "\\.(ShowsEachPieceAsItArrives|WritesEachPieceAsItArrives|StopsAtTheBWithoutWaitingForTheEndOfInput)$"
  "\\.(AFailedWriteGivesStatus1|AReadErrorEndsTheInputThenStatus1|AClosedPipeEndsItAsAnyFilter)$"
  "\\.(AnInputOpenOnlyForWritingIsAReadError|InputInSmallPiecesThroughASlowPipe)$"
  "\\.(LeavesASeekableInputRightAfterTheB|StartsAndEndsAtTheFilesOffsets)$")

foreach(test IN LISTS ${LABELS_LIST})
  # The program: the executable's only one, or the one the case names.
  set(program "")
  list(LENGTH LABELS_PROGRAMS count)
  if(count EQUAL 1)
    set(program ${LABELS_PROGRAMS})
  else()
    string(TOLOWER "${test}" lower)
    # A whole word first (".../pgcd", "tableau_InputEmpty"), else the start
    # of a word ("Long.CopieCopies...").
    foreach(candidate IN LISTS LABELS_PROGRAMS)
      if(lower MATCHES "(^|[/._])${candidate}($|[/._])")
        set(program ${candidate})
      endif()
    endforeach()
    if(program STREQUAL "")
      foreach(candidate IN LISTS LABELS_PROGRAMS)
        if(lower MATCHES "(^|[/._])${candidate}")
          set(program ${candidate})
        endif()
      endforeach()
    endif()
  endif()
  if(program STREQUAL "")
    message(FATAL_ERROR "no program named in the test ${test}")
  endif()
  set(kind described)
  foreach(pattern IN LISTS kind_limits)
    if(test MATCHES "${pattern}")
      set(kind limits)
    endif()
  endforeach()
  foreach(pattern IN LISTS kind_streams)
    if(test MATCHES "${pattern}")
      set(kind streams)
    endif()
  endforeach()
  set_tests_properties("${test}" PROPERTIES LABELS "${LABELS_BASE};${program};${kind}")
endforeach()
