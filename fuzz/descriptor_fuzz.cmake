frelk_add_fuzzer(descriptor_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/descriptor_fuzz.cpp
  LIBS orvel
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/descriptor_fuzz)
