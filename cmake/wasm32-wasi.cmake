# Cross build for WebAssembly (wasm32-wasi) with clang++ against Debian's
# wasi-libc, libc++-14-dev-wasm32, libc++abi-14-dev-wasm32 and
# libclang-rt-14-dev-wasm32, which clang does not find by itself.
#
# Each program's module is rewritten by binaryen's Asyncify after the link,
# so that its reads of standard input can suspend it until the page has a
# line to give; only fd_read suspends, so only the code on a path to it
# pays for the rewrite.
set(CMAKE_SYSTEM_NAME WASI)
# Platform/WASI.cmake, beside this file.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CROSSCOMPILING ON)

find_program(WASI_CLANGXX NAMES clang++-14 clang++ REQUIRED)
find_program(WASM_OPT wasm-opt REQUIRED)
set(CMAKE_CXX_COMPILER ${WASI_CLANGXX})
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)

set(WASI_PREFIX /usr CACHE PATH "Where wasi-libc and the wasm32 libc++ are installed")
set(CMAKE_CXX_FLAGS_INIT
    "-isystem ${WASI_PREFIX}/include/wasm32-wasi/c++/v1 -isystem ${WASI_PREFIX}/include/wasm32-wasi -fno-exceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${WASI_PREFIX}/lib/wasm32-wasi -Wl,--strip-all")

# No program is ever run at configure time: the compiler is checked by
# building a static library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>"
    "${WASM_OPT} --asyncify --pass-arg=asyncify-imports@wasi_snapshot_preview1.fd_read -O2 <TARGET> -o <TARGET>")
