// A protocol and a message of this test suite's own, so the port base is tested without any
// message set: the protocol records what the port tells it, the message carries 8-bit fields
// and an optional trailing 32-bit field.
#pragma once

#include "message-core/FieldCodec.h"
#include "message-core/Port.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Frelk::Test
{

// One Dispatch call: the header as passed, the stream position in bits at that moment, and a copy
// of the whole frame.
struct CDispatchRecord
{
    Torva::Port::CMsgHeader Header;
    std::uint32_t StreamPos = 0;
    std::vector<std::uint8_t> Frame;
};

// Records every Dispatch, OnSent and OnError it receives; the id from GetId is the table slot a
// port registers it under.
class CProbeProtocol : public Torva::Port::CProtocolBase
{
public:
    // Broadcast calls of every probe go to the shared log as "<name>:<event>".
    CProbeProtocol(Torva::Port::CPortBase* port, std::int32_t id, std::uint32_t version = 0,
                   std::string name = "probe", std::vector<std::string>* log = nullptr)
        : CProtocolBase(port, version), m_id(id), m_name(std::move(name)), m_log(log)
    {
    }

    void Dispatch(Torva::CBitStreamI& frame, const Torva::Port::CMsgHeader& header) override
    {
        const std::uint8_t* data = frame.GetData();
        // The record is taken before OnDispatch runs, so a callback that reads the stream does not
        // change the stored position.
        Dispatched.push_back({header, frame.GetPos(), {data, data + frame.GetSize() / 8}});
        // This is an optional hook that tests use to call ReadMessage on the live stream during
        // dispatch.
        if (OnDispatch)
        {
            OnDispatch(frame, header);
        }
    }
    void OnSent(std::uint32_t sequence) override { Sent.push_back(sequence); }
    void OnPortOpened() override { Log("open"); }
    void OnPortClosed() override { Log("close"); }
    void OnError(const Torva::Port::CPortError& error) override
    {
        Errors.push_back(error);
        Log("error");
    }
    std::int32_t GetId() const override { return m_id; }

    using CProtocolBase::ReadMessage;
    using CProtocolBase::SetPort;

    std::vector<CDispatchRecord> Dispatched;
    std::vector<Torva::Port::CPortError> Errors;
    std::vector<std::uint32_t> Sent;
    std::function<void(Torva::CBitStreamI&, const Torva::Port::CMsgHeader&)> OnDispatch;

private:
    void Log(const char* event)
    {
        // With no log given, broadcasts are counted only through Errors, not logged.
        if (m_log)
        {
            m_log->push_back(m_name + ":" + event);
        }
    }

    std::int32_t m_id;
    std::string m_name;
    std::vector<std::string>* m_log;
};

// Carries a list of raw bytes and, when HasWord is set, one 32-bit word in the field codec's
// encoding. Write and Read mirror each other, and each returns the byte position after the
// trailer.
class CProbeMsg : public Torva::Port::CMsgBase
{
public:
    CProbeMsg(Torva::Port::CProtocolBase* protocol, std::uint32_t msgId, std::vector<std::uint8_t> bytes = {},
              bool hasWord = false, std::uint32_t word = 0)
        : CMsgBase(protocol), Bytes(std::move(bytes)), HasWord(hasWord), Word(word), m_msgId(msgId)
    {
    }

    std::uint32_t Write(Torva::CBitStreamO& stream) const override
    {
        bool sevenBit = true;
        // The flag starts true and WriteHeader gets its address, so it may change it; the word is
        // then encoded with whatever value it leaves.
        WriteHeader(stream, m_msgId, &sevenBit);
        for (std::uint8_t byte : Bytes)
        {
            stream.PutU8(byte);
        }
        if (HasWord)
        {
            Torva::WriteField32(sevenBit, stream, Word);
        }
        WriteTrailer(stream);
        // Equals the frame length only when writing started at position 0.
        return stream.GetPos() / 8;
    }

    std::uint32_t Read(Torva::CBitStreamI& stream) override
    {
        // Fills Header, whose sentinel starting values show whether it was written.
        ReadHeader(stream, m_msgId, &Header);
        // Reads as many bytes as Bytes already holds, however long the payload is.
        for (std::uint8_t& byte : Bytes)
        {
            byte = stream.GetU8();
        }
        if (HasWord)
        {
            // The word is decoded by the SevenBit flag the received header carries, not by what
            // the writer used.
            Word = Torva::ReadField32(Header.SevenBit, stream);
        }
        ReadTrailer(stream);
        return stream.GetPos() / 8;
    }

    std::vector<std::uint8_t> Bytes;
    bool HasWord;
    std::uint32_t Word;
    // The -1 and 99 values are sentinels that no valid header in these tests matches.
    Torva::Port::CMsgHeader Header{-1, 99, 99, true, 99};

private:
    std::uint32_t m_msgId;
};

} // namespace Frelk::Test
