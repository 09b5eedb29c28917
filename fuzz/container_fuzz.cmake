frelk_add_fuzzer(container_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/container_fuzz.cpp
  LIBS frelk_mkcab
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/container_fuzz)
