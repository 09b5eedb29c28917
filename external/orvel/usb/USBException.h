// The exception of the manager's per-device operations; it carries the operation's result.
#pragma once

#include "external/orvel/usb/USBResult.h"
#include "external/orvel/usb/USBResultCode.h"

#include <exception>

namespace Orvel::USB
{

class XUSBException : public std::exception
{
public:
    explicit XUSBException(const CUSBResult& result) { m_result = result; }
    XUSBException(std::int32_t code, std::int32_t osError) : XUSBException(CUSBResult{code, osError}) {}

    const CUSBResult& GetResult() const { return m_result; }

private:
    CUSBResult m_result{ResultUnset, 0};
};

} // namespace Orvel::USB
