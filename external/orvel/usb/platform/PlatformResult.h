// Results of USB platform operations: a status the transport logic branches on and the
// errno-style system error number behind it (0 when there is none).
#pragma once

#include <cstddef>

namespace Orvel::USB::Platform
{

enum class EStatus
{
    Ok,
    // A transfer has not completed yet (only from a non-waiting COverlapped::GetResult).
    Pending,
    // Another application holds the device; the transport treats this as "access denied".
    HeldByOther,
    // The user may not open the device (missing udev rule and the like).
    NoPermission,
    // The device is not (or no longer) present, or is not of the kind asked for.
    NoDevice,
    // The transfer was aborted or cancelled, or the device was closed under it.
    Cancelled,
    // The operation does not exist on this device or backend.
    Unsupported,
    // Anything else; SystemError says what.
    Failed,
};

struct CResult
{
    EStatus Status = EStatus::Ok;
    int SystemError = 0;

    bool IsOk() const { return Status == EStatus::Ok; }
};

// Outcome of one transfer, control request or I/O control: bytes moved even on failure.
struct CTransferResult
{
    CResult Result;
    std::size_t Count = 0;

    bool IsOk() const { return Result.IsOk(); }
};

} // namespace Orvel::USB::Platform
