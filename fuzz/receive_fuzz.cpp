// Arbitrary blocks as received from the instrument, through the USB frame checks and the
// dispatch of the Ctrl, IT and UI protocols. Every block goes to two ports whose IT protocol
// objects have version 4 and version 2, the two layouts of the IT info reply; it goes once as
// it is and once with its Length and CRC repaired, so that mutated frames also reach the
// message readers. Besides the
// sanitizers, it checks that data handed to a callback lies inside the received block and that
// counts stay within their arrays.
#include "fuzz/FuzzSupport.h"
#include "message-core/ByteSum.h"
#include "message-core/ctrl/CtrlBase.h"
#include "message-core/it/ITBase.h"
#include "message-core/ui/UIBase.h"
#include "tests/support/TestPort.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

using namespace Torva::Protocol;

// The block being received; callbacks check their data against it.
struct CBlock
{
    const std::uint8_t* Begin = nullptr;
    const std::uint8_t* End = nullptr;

    void CheckInside(const std::uint8_t* data, std::uint32_t length) const
    {
        FUZZ_CHECK(data != nullptr);
        FUZZ_CHECK(data >= Begin && data <= End);
        FUZZ_CHECK(length <= static_cast<std::size_t>(End - data));
        Torva::ByteSum16(data, length); // reads every byte, under the sanitizers
    }
};

class CFuzzIT final : public IT::CITBase
{
public:
    CFuzzIT(Torva::Port::CPortBase* port, std::uint32_t version, const CBlock& block)
        : CITBase(port, version), m_block(block)
    {
    }
    void OnReqXfrData(const IT::CReqXfrData& m) override { m_block.CheckInside(m.Data, m.Length); }
    void OnAckMemDump(const IT::CAckMemDump& m) override { m_block.CheckInside(m.Data, m.Length); }
    void OnReqMemWrite(const IT::CReqMemWrite& m) override { m_block.CheckInside(m.Data, m.Length); }
    void OnRpyInfo(const IT::CRpyInfo& m) override
    {
        for (const IT::CMemoryList& list : m.Lists)
        {
            FUZZ_CHECK(list.HeldAreas() <= IT::CMemoryList::MaxAreas);
        }
    }

private:
    const CBlock& m_block;
};

class CFuzzUI final : public UI::CUIBase
{
public:
    using CUIBase::CUIBase;
    void OnRpyInfo(const UI::CRpyInfo& m) override { FUZZ_CHECK(m.Count <= UI::CRpyInfo::MaxEntries); }
    void OnReqText(const UI::CReqText& m) override
    {
        FUZZ_CHECK(m.GetText().size() <= UI::CReqText::ReceivedTextLimit);
    }
};

class CFuzzStack
{
public:
    CFuzzStack(std::uint32_t itVersion, const CBlock& block) : m_it(&m_port, itVersion, block)
    {
        m_port.Register(&m_ctrl);
        m_port.Register(&m_it);
        m_port.Register(&m_ui);
    }

    std::int32_t Receive(const std::vector<std::uint8_t>& block)
    {
        Torva::CBitStreamI stream(block.data(), static_cast<std::uint32_t>(block.size() * 8));
        return m_port.Receive(stream);
    }

private:
    Frelk::Test::CTestPort m_port;
    Ctrl::CCtrlBase m_ctrl{&m_port};
    CFuzzIT m_it;
    CFuzzUI m_ui{&m_port};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact-size copy: a read one byte past the block is an ASan report.
    const std::vector<std::uint8_t> block(data, data + size);
    const CBlock current{block.data(), block.data() + block.size()};
    CFuzzStack version4(4, current);
    CFuzzStack version2(2, current);

    const std::int32_t code = version4.Receive(block);
    FUZZ_CHECK(code >= 0 && code <= 4 && code != 1);
    FUZZ_CHECK(size >= 18 || code == 3);
    FUZZ_CHECK(version2.Receive(block) == code);
    if (size < Torva::Port::CPortUSBBase::MinFrameSize)
    {
        return 0;
    }

    const std::vector<std::uint8_t> repaired = Frelk::Fuzz::Repaired(block);
    const CBlock repairedBlock{repaired.data(), repaired.data() + repaired.size()};
    CFuzzStack repaired4(4, repairedBlock);
    CFuzzStack repaired2(2, repairedBlock);
    const std::int32_t repairedCode = repaired4.Receive(repaired);
    FUZZ_CHECK(repairedCode == 0 || repairedCode == 4);
    FUZZ_CHECK(repaired2.Receive(repaired) == repairedCode);
    return 0;
}
