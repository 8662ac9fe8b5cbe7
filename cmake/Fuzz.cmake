# Fuzzing build (-DKESTREL_BUILD_FUZZ=ON, clang only): the whole engine is compiled with
# libFuzzer's coverage instrumentation and AddressSanitizer + UndefinedBehaviorSanitizer, and
# fuzz/ adds one libFuzzer program per reader (target "fuzz" builds them all). Without it the
# same targets are built as replay programs whose tests run the committed inputs.
option(KESTREL_BUILD_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)

if(KESTREL_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KESTREL_BUILD_FUZZ needs clang (e.g. -DCMAKE_CXX_COMPILER=clang++ "
                        "-DCMAKE_C_COMPILER=clang)")
  endif()
  if(KESTREL_SANITIZE)
    message(FATAL_ERROR "KESTREL_BUILD_FUZZ already builds with the sanitizers; leave KESTREL_SANITIZE off")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
