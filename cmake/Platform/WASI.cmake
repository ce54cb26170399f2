# The WASI platform, which CMake 3.25 does not know: programs are modules.
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
