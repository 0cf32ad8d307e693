# The libFuzzer build: every library is compiled once, instrumented for coverage and the
# sanitizers, and the fuzzers link the very libraries the programs link. Only clang has
# libFuzzer.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "libFuzzer needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
add_compile_options(-g -O1 -fno-omit-frame-pointer -fno-sanitize-recover=undefined
                    -fsanitize=fuzzer-no-link,address,undefined)
add_link_options(-fsanitize=address,undefined)
