# Run by cpack before it makes the Windows zip, in the folder the install
# was staged in: the programs go from bin/ to the zip's top, and the
# gzipped manual pages of share/man, which Windows cannot read, are left out
# (the zip has them as HTML in manuel/).
file(GLOB_RECURSE staged_programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*.exe")
if(NOT staged_programs)
  file(GLOB_RECURSE staged_programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/bin/*.exe")
endif()
if(NOT staged_programs)
  message(FATAL_ERROR "no program staged under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS staged_programs)
  get_filename_component(bin "${program}" DIRECTORY)
  get_filename_component(top "${bin}" DIRECTORY)
  get_filename_component(name "${program}" NAME)
  file(RENAME "${program}" "${top}/${name}")
endforeach()
file(REMOVE_RECURSE "${top}/bin" "${top}/share")
