# SPDX-License-Identifier: MIT
# Compile settings of the fuzz build (NIVORA_FUZZ=ON). Included before any
# library is declared, so every library a fuzz target links carries the
# coverage instrumentation and the sanitizers too, and a target's coverage
# reaches into the code it drives. The targets themselves add libFuzzer's
# main when they link (tests/fuzz/CMakeLists.txt).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR
    "NIVORA_FUZZ=ON needs clang (libFuzzer), not ${CMAKE_CXX_COMPILER_ID}: "
    "configure a build directory of its own with -DCMAKE_CXX_COMPILER=clang++, or use scripts/fuzz")
endif()
add_compile_options(-fsanitize=address,undefined -fsanitize=fuzzer-no-link
                    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
