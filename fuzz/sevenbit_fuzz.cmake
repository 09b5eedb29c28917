frelk_add_fuzzer(sevenbit_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sevenbit_fuzz.cpp
  LIBS torva
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/sevenbit_fuzz)
