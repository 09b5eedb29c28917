#include "external/orvel/usb/platform/windows/InterfaceGuids.h"

#include "frelk/BuildSettings.h"

#include <cstdio>

namespace Orvel::USB::Platform::Windows
{

namespace
{

// The settings hold the registry form without braces, e.g. C74E1B80-41C8-4226-9145-489278ADC089.
GUID ParseGuid(const char* text)
{
    GUID guid{};
    unsigned long data1 = 0;
    unsigned int data2 = 0;
    unsigned int data3 = 0;
    unsigned int bytes[8] = {};
    std::sscanf(text, "%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &data1, &data2, &data3, &bytes[0], &bytes[1],
                &bytes[2], &bytes[3], &bytes[4], &bytes[5], &bytes[6], &bytes[7]);
    guid.Data1 = data1;
    guid.Data2 = static_cast<unsigned short>(data2);
    guid.Data3 = static_cast<unsigned short>(data3);
    for (int index = 0; index < 8; ++index)
    {
        guid.Data4[index] = static_cast<unsigned char>(bytes[index]);
    }
    return guid;
}

} // namespace

GUID InterfaceGuidOf(EInterfaceClass interfaceClass)
{
    namespace Settings = Frelk::Settings;
    switch (interfaceClass)
    {
    case EInterfaceClass::WinUsb:
        return ParseGuid(Settings::GuidWinUsb);
    case EInterfaceClass::LegacyControl:
        return ParseGuid(Settings::GuidLegacyControl);
    case EInterfaceClass::LegacyTrace:
        return ParseGuid(Settings::GuidLegacyTrace);
    case EInterfaceClass::LegacyMabrik:
        return ParseGuid(Settings::GuidLegacyMabrik);
    case EInterfaceClass::LegacySkarn:
        return ParseGuid(Settings::GuidLegacySkarn);
    }
    return GUID{};
}

} // namespace Orvel::USB::Platform::Windows
