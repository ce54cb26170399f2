# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64),
# linked statically: each .exe needs KERNEL32.dll and msvcrt.dll alone, which
# every Windows has. The tests run under Wine (wine64), in a prefix of the
# build's own that cmake/windows.cmake makes; CMAKE_CROSSCOMPILING_EMULATOR is
# the script there that starts a program in it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLET x86_64-w64-mingw32)

# The programs take the win32 thread model (Debian's default alternative):
# they start no thread, and its C++ library, without libwinpthread, makes an
# .exe half the size of the posix model's. MINGW_THREADS=posix takes the
# other, which has std::mutex (GoogleTest needs it).
if(NOT MINGW_THREADS)
  set(MINGW_THREADS win32)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MINGW_THREADS)
find_program(MINGW_CXX NAMES ${MINGW_TRIPLET}-g++-${MINGW_THREADS} REQUIRED)
find_program(MINGW_CC NAMES ${MINGW_TRIPLET}-gcc-${MINGW_THREADS} REQUIRED)
find_program(MINGW_WINDRES NAMES ${MINGW_TRIPLET}-windres)
set(CMAKE_CXX_COMPILER ${MINGW_CXX})
set(CMAKE_C_COMPILER ${MINGW_CC})
if(MINGW_WINDRES)
  set(CMAKE_RC_COMPILER ${MINGW_WINDRES})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static: the C++ library, libgcc and everything else the .exe takes are in
# it. Unused sections are dropped, and the release .exe is stripped.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--gc-sections")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine/run)
