#include "tests/windows-backend/StandInDevices.h"

#include "tests/windows-backend/StandInControl.h"

#include <cstdio>
#include <sstream>

namespace Orvel::USB::Platform::Windows::Test
{

namespace
{

std::string TextOf(const GUID& guid)
{
    // A braced GUID is 38 characters, so 40 bytes hold it and the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
                  guid.Data4[7]);
    return text;
}

template <typename List> std::vector<std::string> LinesOf(List list)
{
    // The first call passes no buffer and returns the whole list's length; one extra byte leaves
    // room for the terminator.
    std::string text(list(nullptr, 0) + 1, '\0');
    list(text.data(), text.size());
    // c_str stops at the terminator; getline splits on line feeds, and the final line feed adds no
    // empty line.
    std::istringstream lines(text.c_str());
    std::vector<std::string> result;
    for (std::string line; std::getline(lines, line);)
    {
        result.push_back(line);
    }
    return result;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    std::istringstream stream(text);
    for (std::string field; std::getline(stream, field, separator);)
    {
        fields.push_back(field);
    }
    return fields;
}

} // namespace

CInterfaceList CStandInDevices::ListInterfaces(const GUID& interfaceClass)
{
    const std::string guid = TextOf(interfaceClass);
    return {{},
            LinesOf([&](char* buffer, std::size_t size)
                    { return StandIn_ListPaths(guid.c_str(), buffer, size); }),
            {}};
}

std::vector<CInstrumentNode> CStandInDevices::FindInstruments()
{
    std::vector<CInstrumentNode> nodes;
    for (const std::string& line : LinesOf(StandIn_ListNodes))
    {
        std::vector<std::string> fields = Split(line, '\t');
        // resize(3) pads a short line with empty fields and drops extra ones, so indexing is
        // always in range; an empty class field gives an empty list.
        fields.resize(3);
        nodes.push_back({fields[0], fields[1], Split(fields[2], ',')});
    }
    return nodes;
}

HANDLE CStandInDevices::Open(const std::string& path)
{
    return StandIn_CreateFile(path.c_str());
}

} // namespace Orvel::USB::Platform::Windows::Test
