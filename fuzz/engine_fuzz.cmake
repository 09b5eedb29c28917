frelk_add_fuzzer(engine_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine_fuzz.cpp
  LIBS frelk_update_engine frelk_mkcab
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/engine_fuzz)
