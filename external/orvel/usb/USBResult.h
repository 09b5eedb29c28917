// The result of every USB operation: a transport code (0 = success) and the operating system's
// error number behind it.
#pragma once

#include <cstdint>
#include <string>

namespace Orvel::USB
{

namespace Platform
{
class IUsbPlatform;
}

struct CUSBResult
{
    std::int32_t Code = 0;
    std::int32_t OsError = 0;
};

// The result's fixed text, followed for codes that carry one by the platform's text of OsError.
std::string GetResultText(const CUSBResult& result, const Platform::IUsbPlatform& platform);

} // namespace Orvel::USB
