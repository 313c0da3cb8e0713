# Debian's clang-16 for wasm32-wasi: wasi-libc, libc++ and the builtins come
# as Debian packages (see scripts/web.sh).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang-16)
set(CMAKE_CXX_COMPILER clang++-16)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wno-unused-command-line-argument")
# Only the WASI headers: Debian's clang would also search the host's /usr/include,
# and does not look for libc++'s headers under the wasm32-wasi tree.
set(QB_WASI_INCLUDES "-nostdinc -isystem /usr/lib/llvm-16/lib/clang/16/include -isystem /usr/include/wasm32-wasi")
set(CMAKE_C_FLAGS_INIT "${QB_WASI_INCLUDES}")
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem /usr/include/wasm32-wasi/c++/v1 ${QB_WASI_INCLUDES}")
