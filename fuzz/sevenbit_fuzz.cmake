# With libFuzzer the target compiles its own copy of the streams and codecs, so that coverage
# reaches into them; the library of the build stays uninstrumented for the other tests.
set(sevenbit_fuzz_core BitStream.cpp MIDIStream.cpp FieldCodec.cpp)
list(TRANSFORM sevenbit_fuzz_core PREPEND ${CMAKE_SOURCE_DIR}/message-core/)
if(FRELK_FUZZ)
  frelk_add_fuzzer(sevenbit_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sevenbit_fuzz.cpp ${sevenbit_fuzz_core}
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/sevenbit_fuzz)
  target_include_directories(sevenbit_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
else()
  frelk_add_fuzzer(sevenbit_fuzz
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sevenbit_fuzz.cpp
    LIBS torva
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/sevenbit_fuzz)
endif()
