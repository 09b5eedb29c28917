# libFuzzer sees coverage only of code compiled into the fuzz target itself, so the container code
# is built into it here instead of being linked from its libraries.
set(container_fuzz_sources
    engine/BinFile.cpp engine/CabFile.cpp engine/ImageValidation.cpp engine/OsVersion.cpp
    tools/mkcab/ContainerReport.cpp message-core/BitStream.cpp message-core/ByteSum.cpp)
list(TRANSFORM container_fuzz_sources PREPEND ${CMAKE_SOURCE_DIR}/)
frelk_add_fuzzer(container_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/container_fuzz.cpp ${container_fuzz_sources}
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/container_fuzz)
target_include_directories(container_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
