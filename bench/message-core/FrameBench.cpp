// One full-size image data frame: written by the tool's IT protocol, then checked, dispatched
// and read by the instrument's, as on the wire. The test port only supplies the framing.
#include "message-core/it/ITBase.h"
#include "tests/support/TestPort.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace
{

using Torva::Protocol::IT::CITBase;
using Torva::Protocol::IT::CReqXfrData;

constexpr std::uint32_t FrameSize = Frelk::Test::CTestPort::DefaultMaxMsgSize;
// Header, the Length field and the CRC leave the rest of the frame to the data.
constexpr std::uint32_t ChunkSize = FrameSize - Torva::Port::CPortUSBBase::MinFrameSize - 4;

class CDataSink final : public CITBase
{
public:
    using CITBase::CITBase;
    void OnReqXfrData(const CReqXfrData& message) override
    {
        Received += message.Length;
        benchmark::DoNotOptimize(message.Data);
    }
    std::uint64_t Received = 0;
};

void BM_DataFrameWriteReceiveDispatch(benchmark::State& state)
{
    std::vector<std::uint8_t> image(ChunkSize);
    for (std::size_t i = 0; i < image.size(); ++i)
    {
        image[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    }
    std::vector<std::uint8_t> sendBuffer(FrameSize);
    Frelk::Test::CTestPort toolPort;
    Frelk::Test::CTestPort instrumentPort;
    CITBase tool(&toolPort, 4);
    CDataSink instrument(&instrumentPort, 4);
    toolPort.Register(&tool);
    instrumentPort.Register(&instrument);

    for (auto _ : state)
    {
        CReqXfrData message(&tool);
        message.Length = ChunkSize;
        message.Data = image.data();
        Torva::CBitStreamO out(sendBuffer.data(), FrameSize * 8);
        const std::uint32_t length = message.Write(out);
        Torva::CBitStreamI in(sendBuffer.data(), length * 8);
        if (length != FrameSize || instrumentPort.Receive(in) != Torva::Port::PortOk)
        {
            state.SkipWithError("frame not accepted");
            break;
        }
    }
    if (instrument.Received != static_cast<std::uint64_t>(state.iterations()) * ChunkSize)
    {
        state.SkipWithError("data frames were not all dispatched");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FrameSize);
}

} // namespace

BENCHMARK(BM_DataFrameWriteReceiveDispatch)->Unit(benchmark::kMicrosecond);
