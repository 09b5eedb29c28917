# Compiler warnings, sanitizers and the optional fuzz and benchmark targets.
option(FRELK_WERROR "Treat compiler warnings as errors" OFF)
set(FRELK_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, 'address;undefined' or 'thread'")
option(FRELK_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
option(FRELK_BENCH "Build the benchmarks" ON)
set(FRELK_FUZZ_SMOKE_SECONDS 60 CACHE STRING "Length of each fuzz target's smoke run under CTest")

add_compile_options(-Wall -Wextra)
if(FRELK_WERROR)
  add_compile_options(-Werror)
endif()

if(FRELK_SANITIZE)
  list(JOIN FRELK_SANITIZE "," _frelk_sanitizers)
  add_compile_options(-fsanitize=${_frelk_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_frelk_sanitizers})
endif()

if(FRELK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "FRELK_FUZZ needs clang (libFuzzer)")
  endif()
  # Coverage for every library a fuzz target links, not only for the target's own file.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
