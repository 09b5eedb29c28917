// The seven plain acknowledgements of the IT protocol: one status, one Write and one Read.
#pragma once

#include "message-core/MsgSet.h"

#include <cstdint>

namespace Torva::Protocol::IT
{

using Port::CFramedMsg;
using Port::CProtocolBase;

// Status 0 means success; 21 stands until a value is read or set.
class CAckBase : public CFramedMsg
{
public:
    static constexpr std::uint32_t StatusUnset = 21;

    std::uint32_t Status = StatusUnset; // 16 bits on the wire

protected:
    CAckBase(CProtocolBase* protocol, std::uint32_t msgId) : CFramedMsg(protocol, msgId) {}

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const final;
    void ReadFields(bool sevenBit, CBitStreamI& stream) final;
};

template <std::uint32_t MsgId> class CAck : public CAckBase
{
public:
    static constexpr std::uint32_t Id = MsgId;
    explicit CAck(CProtocolBase* protocol) : CAckBase(protocol, Id) {}
};

class CAckXfrBegin final : public CAck<3>
{
public:
    using CAck::CAck;
};
class CAckXfrData final : public CAck<5>
{
public:
    using CAck::CAck;
};
class CAckXfrEnd final : public CAck<7>
{
public:
    using CAck::CAck;
};
class CAckErase final : public CAck<9>
{
public:
    using CAck::CAck;
};
class CAckReset final : public CAck<11>
{
public:
    using CAck::CAck;
};
class CAckUpdRefChecksum final : public CAck<19>
{
public:
    using CAck::CAck;
};
class CAckIdentify final : public CAck<21>
{
public:
    using CAck::CAck;
};

} // namespace Torva::Protocol::IT
