# With libFuzzer the target compiles its own copy of the message core and the test port, so
# that coverage reaches into the frame checks and the message readers; the libraries of the
# build stay uninstrumented for the other tests.
if(FRELK_FUZZ)
  get_target_property(receive_fuzz_core torva SOURCES)
  frelk_add_fuzzer(receive_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/receive_fuzz.cpp ${receive_fuzz_core}
            ${CMAKE_SOURCE_DIR}/tests/support/TestPort.cpp
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/receive_fuzz)
  target_include_directories(receive_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
else()
  frelk_add_fuzzer(receive_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/receive_fuzz.cpp
    LIBS frelk_test_support torva
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/receive_fuzz)
endif()
