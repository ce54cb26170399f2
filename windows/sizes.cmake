# cmake -DPROGRAMS="a.exe;b.exe" -DMOST=100000 -P sizes.cmake
# Each program of the Windows zip is at most MOST bytes: its buffers are in
# .bss, which takes no room in the file, and it takes none of the C++
# library's exception texts or demangler (console/small_runtime.cpp).
set(failed "")
foreach(program IN LISTS PROGRAMS)
  file(SIZE "${program}" size)
  if(size GREATER MOST)
    get_filename_component(name "${program}" NAME)
    string(APPEND failed "  ${name}: ${size} bytes\n")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "programs larger than ${MOST} bytes:\n${failed}")
endif()
