frelk_add_fuzzer(receive_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/receive_fuzz.cpp
  LIBS frelk_test_support torva
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/receive_fuzz)
