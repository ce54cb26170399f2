# Cross build for WebAssembly (wasm32-wasi) with clang++ against Debian's
# wasi-libc, libc++-14-dev-wasm32, libc++abi-14-dev-wasm32 and
# libclang-rt-14-dev-wasm32, which clang does not find by itself.
#
# Each program's module is rewritten by binaryen's Asyncify after the link,
# so that its reads of standard input can suspend it until the page has a
# line to give; only fd_read suspends, so only the code on a path to it
# pays for the rewrite.
#
# The modules use WebAssembly's 128-bit SIMD (-msimd128), which every
# browser has had since 2023 (Chrome 91, Firefox 89, Safari 16.4) and
# Node.js since 16.4: the filters' kernels are written for it. A host
# without it refuses such a module as a whole; WASI_SIMD=OFF builds the
# plain modules, with the filters' byte-at-a-time loops only, the same
# bytes out.
#
# wasm-opt inlines a function that has one caller, whatever its size, by
# default; -ocimfs 0 keeps the filters' per-block functions out of line
# (filters/blocks.hpp says why).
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
option(WASI_SIMD "Build the modules with WebAssembly's 128-bit SIMD" ON)
set(wasi_simd_flag)
set(wasm_opt_features)
if(WASI_SIMD)
  set(wasi_simd_flag -msimd128)
  set(wasm_opt_features --enable-simd)
endif()
set(CMAKE_CXX_FLAGS_INIT
    "-isystem ${WASI_PREFIX}/include/wasm32-wasi/c++/v1 -isystem ${WASI_PREFIX}/include/wasm32-wasi -fno-exceptions ${wasi_simd_flag}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${WASI_PREFIX}/lib/wasm32-wasi -Wl,--strip-all")

# The build's own tests run its modules under Node.js's WASI, where there is
# a Node.js (wasi-run.mjs, beside this file).
find_program(WASI_NODE NAMES node nodejs)
if(WASI_NODE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WASI_NODE} --no-warnings ${CMAKE_CURRENT_LIST_DIR}/wasi-run.mjs)
endif()

# No program is ever run at configure time: the compiler is checked by
# building a static library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The link is given no optimisation flag: with one, clang++ would run
# wasm-opt itself first, without the features, and inline what must stay
# out of line.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> --target=wasm32-wasi <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>"
    "${WASM_OPT} ${wasm_opt_features} --asyncify --pass-arg=asyncify-imports@wasi_snapshot_preview1.fd_read -O2 -ocimfs 0 <TARGET> -o <TARGET>")
