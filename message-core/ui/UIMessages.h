// The eight messages of the UI protocol. They have no 7-bit form: every field is plain.
#pragma once

#include "message-core/MsgSet.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace Torva::Protocol::UI
{

using Port::CFramedMsg;
using Port::CProtocolBase;

// Status 0 means success; 1 stands until a value is read or set.
inline constexpr std::uint32_t StatusUnset = 1;

class CAckBase : public CFramedMsg
{
public:
    std::uint32_t Status = StatusUnset;

protected:
    CAckBase(CProtocolBase* protocol, std::uint32_t msgId) : CFramedMsg(protocol, msgId) {}

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const final;
    void ReadFields(bool sevenBit, CBitStreamI& stream) final;
};

class CReqBegin final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 0;
    explicit CReqBegin(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}
};

class CAckBegin final : public CAckBase
{
public:
    static constexpr std::uint32_t Id = 1;
    explicit CAckBegin(CProtocolBase* protocol) : CAckBase(protocol, Id) {}
};

class CReqEnd final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 2;
    explicit CReqEnd(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}
};

class CAckEnd final : public CAckBase
{
public:
    static constexpr std::uint32_t Id = 3;
    explicit CAckEnd(CProtocolBase* protocol) : CAckBase(protocol, Id) {}
};

class CQryInfo final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 4;
    explicit CQryInfo(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}
};

// One entry of the display description; not interpreted beyond Value1 of the first entry.
struct CInfoEntry
{
    std::uint32_t Value0 = 0;
    std::uint32_t Value1 = 0;
    std::uint32_t Value2 = 0;
};

class CRpyInfo final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 5;
    static constexpr std::uint32_t MaxEntries = 8;
    explicit CRpyInfo(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    std::uint32_t Status = StatusUnset;
    // On reading at most MaxEntries; further entries of the frame are left unread.
    std::uint32_t Count = 0;
    std::array<CInfoEntry, MaxEntries> Entries{};

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

// A short status text for the instrument's display.
class CReqText final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 6;
    static constexpr std::size_t TextCapacity = 33;
    // A received text keeps this many bytes and a terminating zero.
    static constexpr std::uint32_t ReceivedTextLimit = TextCapacity - 1;
    explicit CReqText(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    std::uint8_t Param0 = 0;
    std::uint8_t Param1 = 0;
    std::uint8_t Param2 = 0;
    // The bytes before the first zero, or all 33 when there is none, are sent.
    std::array<char, TextCapacity> Text{};

    // Copies at most TextCapacity bytes of text and clears the rest of the field.
    void SetText(std::string_view text);
    std::string_view GetText() const;

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

class CReqProgress final : public CFramedMsg
{
public:
    static constexpr std::uint32_t Id = 7;
    explicit CReqProgress(CProtocolBase* protocol) : CFramedMsg(protocol, Id) {}

    std::uint8_t Param0 = 0;
    std::uint8_t Param1 = 0;
    std::uint8_t Param2 = 0;
    std::uint8_t Value = 0;

private:
    void WriteFields(bool sevenBit, CBitStreamO& stream) const override;
    void ReadFields(bool sevenBit, CBitStreamI& stream) override;
};

} // namespace Torva::Protocol::UI
