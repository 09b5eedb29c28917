# Turns one file into a C++ source that defines a function returning its bytes:
#   cmake -DINPUT=file -DOUTPUT=source.cpp -DFUNCTION=name -P EmbedFile.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "EmbedFile: ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Break the array into lines of 32 bytes so that the generated file stays readable.
string(REGEX REPLACE "((0x..,){32})" "\\1\n    " bytes "${bytes}")
get_filename_component(input_name ${INPUT} NAME)
file(WRITE ${OUTPUT}.tmp
"// Generated from ${input_name} by app/EmbedFile.cmake; do not edit.
#include \"app/EmbeddedFiles.h\"

namespace
{
const std::uint8_t bytes[] = {
    ${bytes}
};
} // namespace

std::span<const std::uint8_t> ${FUNCTION}()
{
    return bytes;
}
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
