frelk_add_fuzzer(instrument_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/instrument_fuzz.cpp
  LIBS frelk_emulator
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/instrument_fuzz)
