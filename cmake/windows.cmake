# The Windows build (cmake/x86_64-w64-mingw32.cmake): what it adds to the
# programs, the Wine prefix its tests run in, and the zip that its `package`
# target makes. Included by CMakeLists.txt before CPack; the tests are in
# cmake/windows_tests.cmake.

# Wine: the 64-bit loader and its server, which Debian's wine64 package puts
# in /usr/lib/wine, off the PATH.
find_program(WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
find_program(WINE64 NAMES wine64 wine)
find_program(WINESERVER NAMES wineserver PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
find_program(WINESERVER NAMES wineserver)

# The build's own prefix, made by the first build (wineboot, a few seconds),
# and the scripts that use it: wine/run PROGRAM ARGS... starts a Windows
# program in it (the toolchain's CMAKE_CROSSCOMPILING_EMULATOR, and the
# launcher of the programs' tests); wine/server start|stop keeps its server
# up for the tests and stops it after them.
set(WINE_DIR ${PROJECT_BINARY_DIR}/wine)
get_property(programs GLOBAL PROPERTY PROGRAMS)
list(GET programs 0 first_program)
set(WARM_UP_PROGRAM ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${first_program}.exe)
set(WINE_PREFIX ${WINE_DIR}/prefix)
if(WINE64 AND WINESERVER)
  file(CONFIGURE OUTPUT ${WINE_DIR}/environment @ONLY CONTENT [=[
# The environment of every Wine run of this build, read by wine/run and
# wine/server: the prefix of the build's own, no debugging channels, no
# offer to download Mono or Gecko.
WINEPREFIX='@WINE_PREFIX@'
WINESERVER='@WINESERVER@'
WINEDEBUG=-all
WINEDLLOVERRIDES='mscoree,mshtml='
WINE64='@WINE64@'
export WINEPREFIX WINESERVER WINEDEBUG WINEDLLOVERRIDES
]=])
  foreach(script run server)
    configure_file(${PROJECT_SOURCE_DIR}/windows/${script}.in ${WINE_DIR}/${script} @ONLY
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  add_custom_command(OUTPUT ${WINE_PREFIX}/system.reg
    COMMAND ${WINE_DIR}/server make
    DEPENDS ${WINE_DIR}/server
    COMMENT "Making the Wine prefix of this build"
    VERBATIM)
  add_custom_target(wine_prefix ALL DEPENDS ${WINE_PREFIX}/system.reg)
else()
  message(STATUS "Wine (wine64) is missing: the Windows programs are built, not tested")
endif()

# Smaller pieces of the C++ library's runtime in place of its own, whose
# exception texts and demangler would double triangle.exe (see
# console/small_runtime.cpp).
# A library, so that a program takes its one object only where it calls one
# of them (the others need no exception at all); one object, so that the
# terminate handler comes with the throws that may need it.
add_library(small_runtime STATIC ${PROJECT_SOURCE_DIR}/console/small_runtime.cpp)
target_link_libraries(small_runtime PRIVATE console)
foreach(program IN LISTS programs)
  target_link_libraries(${program} PRIVATE small_runtime)
endforeach()

# Each program also as a link without ".exe", in programs/, for the tests'
# runner, which names programs as on Linux: Wine starts a link to an .exe,
# but not a name that lacks the suffix.
set(links)
foreach(program IN LISTS programs)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/programs/${program}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/programs
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${program}> ${PROJECT_BINARY_DIR}/programs/${program}
    DEPENDS ${program}
    VERBATIM)
  list(APPEND links ${PROJECT_BINARY_DIR}/programs/${program})
endforeach()
add_custom_target(program_links ALL DEPENDS ${links})

# The zip: the twenty .exe files at its top, LISEZMOI.txt (in French, with
# Windows's line ends, and a byte order mark so that Notepad reads it as
# UTF-8), and the manual pages as HTML in manuel/, made by mandoc, or by
# groff where mandoc is missing; without either the zip has no pages.
set(WINDOWS_README ${PROJECT_BINARY_DIR}/windows/LISEZMOI.txt)
file(READ ${PROJECT_SOURCE_DIR}/windows/LISEZMOI.txt readme)
string(REPLACE "\n" "\r\n" readme "${readme}")
string(ASCII 239 187 191 byte_order_mark)
file(WRITE ${WINDOWS_README}.part "${byte_order_mark}${readme}")
file(COPY_FILE ${WINDOWS_README}.part ${WINDOWS_README} ONLY_IF_DIFFERENT)
install(FILES ${WINDOWS_README} DESTINATION .)

find_program(MANDOC mandoc)
find_program(GROFF groff)
set(html_pages)
foreach(program IN LISTS programs)
  file(GLOB page ${PROJECT_SOURCE_DIR}/man/${program}.[16])
  set(html ${PROJECT_BINARY_DIR}/windows/manuel/${program}.html)
  if(MANDOC)
    set(convert ${MANDOC} -T html)
  elseif(GROFF)
    set(convert ${GROFF} -man -T html)
  else()
    continue()
  endif()
  add_custom_command(OUTPUT ${html}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/windows/manuel
    COMMAND ${CMAKE_COMMAND} "-DCONVERT=${convert}" -DPAGE=${page} -DOUTPUT=${html}
      -P ${PROJECT_SOURCE_DIR}/windows/html_page.cmake
    DEPENDS ${page} ${PROJECT_SOURCE_DIR}/windows/html_page.cmake
    VERBATIM)
  list(APPEND html_pages ${html})
endforeach()
if(html_pages)
  add_custom_target(html_pages ALL DEPENDS ${html_pages})
  install(FILES ${html_pages} DESTINATION manuel)
else()
  message(STATUS "Neither mandoc nor groff is here: the Windows zip has no manual pages (apt-get install mandoc)")
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME console-exercises-${CPACK_PACKAGE_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /)
# The install puts the programs in bin/ and the gzipped pages in share/man,
# as on Linux: the zip keeps the programs, at its top, and the HTML pages.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/windows/zip_layout.cmake)
