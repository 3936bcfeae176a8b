# The picture loader of noughts, its tests, benchmark and fuzz target.
add_library(noughts_loader STATIC ${CMAKE_CURRENT_LIST_DIR}/gif_loader.cpp)
target_link_libraries(noughts_loader PUBLIC mode13_common)
mode13_headers(noughts_loader PUBLIC noughts/gif_loader.h)
mode13_per_thread_state(noughts_loader)

if(MODE13_TESTS)
  mode13_test(noughts_loader_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/gif_loader_test.cpp
    LIBS noughts_loader GIF::GIF)
  # The plain loader the fast one is compared with, shared with the fuzz target.
  mode13_headers(noughts_loader_test PRIVATE noughts/fuzz/plain_loader.h)
  mode13_benchmark(gif_benchmark
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench/gif_benchmark.cpp
    LIBS noughts_loader GIF::GIF)
  # Pictures read from memory by giflib, as the loader's tests do.
  mode13_headers(gif_benchmark PRIVATE noughts/tests/giflib_memory.h)
  if(MODE13_FUZZ_BINARY_DIR)
    add_test(NAME noughts_gif_fuzz
      COMMAND ${CMAKE_COMMAND}
        -DFUZZER=${MODE13_FUZZ_BINARY_DIR}/noughts/gif_fuzz
        -DSEEDS=${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus
        -DWORK=${CMAKE_CURRENT_BINARY_DIR}/gif_fuzz_corpus
        -DSECONDS=60
        -P ${CMAKE_SOURCE_DIR}/common/tests/run_fuzz.cmake)
    set_tests_properties(noughts_gif_fuzz PROPERTIES TIMEOUT 300)
  endif()
endif()

if(MODE13_FUZZ)
  # The loader again, instrumented for libFuzzer's coverage and the sanitizers.
  add_library(noughts_loader_fuzz STATIC ${CMAKE_CURRENT_LIST_DIR}/gif_loader.cpp)
  target_link_libraries(noughts_loader_fuzz PUBLIC mode13_common)
  mode13_headers(noughts_loader_fuzz PUBLIC noughts/gif_loader.h)
  mode13_per_thread_state(noughts_loader_fuzz)
  target_compile_options(noughts_loader_fuzz PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
  add_executable(gif_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz/gif_fuzz.cpp)
  target_compile_options(gif_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(gif_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(gif_fuzz PRIVATE noughts_loader_fuzz)
  mode13_own_headers(gif_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz/gif_fuzz.cpp)
  add_dependencies(fuzz_targets gif_fuzz)
endif()
