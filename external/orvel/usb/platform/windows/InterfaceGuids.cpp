/*
 * Parses GUIDs from their registry text and maps each interface class to the GUID text that the
 * build settings hold.
 */
#include "external/orvel/usb/platform/windows/InterfaceGuids.h"

#include "frelk/BuildSettings.h"

#include <cstdio>
#include <string>

namespace Orvel::USB::Platform::Windows
{

std::optional<GUID> GuidFromText(std::string_view text)
{
    // Braces are stripped only as a matched pair around the 36-character form.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
    {
        text = text.substr(1, 36);
    }
    if (text.size() != 36)
    {
        return std::nullopt;
    }
    const std::string digits(text);
    unsigned long data1 = 0;
    unsigned int data2 = 0;
    unsigned int data3 = 0;
    unsigned int bytes[8] = {};
    int consumed = 0;
    // %n is not counted in sscanf's return, so 11 means every field converted, and consumed == 36
    // confirms the fields used all 36 characters.
    if (std::sscanf(digits.c_str(), "%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%n", &data1, &data2, &data3,
                    &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4], &bytes[5], &bytes[6], &bytes[7],
                    &consumed) != 11 ||
        consumed != 36)
    {
        return std::nullopt;
    }
    GUID guid{};
    guid.Data1 = data1;
    guid.Data2 = static_cast<unsigned short>(data2);
    guid.Data3 = static_cast<unsigned short>(data3);
    // Data4 holds the last two groups as eight separate bytes.
    for (int index = 0; index < 8; ++index)
    {
        guid.Data4[index] = static_cast<unsigned char>(bytes[index]);
    }
    return guid;
}

// The settings hold the registry form without braces, e.g. C74E1B80-41C8-4226-9145-489278ADC089;
// the build checks them.
GUID InterfaceGuidOf(EInterfaceClass interfaceClass)
{
    namespace Settings = Frelk::Settings;
    const char* text = "";
    switch (interfaceClass)
    {
    case EInterfaceClass::WinUsb:
        text = Settings::GuidWinUsb;
        break;
    case EInterfaceClass::LegacyControl:
        text = Settings::GuidLegacyControl;
        break;
    case EInterfaceClass::LegacyTrace:
        text = Settings::GuidLegacyTrace;
        break;
    case EInterfaceClass::LegacyMabrik:
        text = Settings::GuidLegacyMabrik;
        break;
    case EInterfaceClass::LegacySkarn:
        text = Settings::GuidLegacySkarn;
        break;
    }
    // A class that matches no case leaves the text empty, and any text that fails to parse gives
    // GUID{}.
    return GuidFromText(text).value_or(GUID{});
}

} // namespace Orvel::USB::Platform::Windows
