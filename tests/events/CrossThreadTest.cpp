/*
 * Tests that CEventHandlerEx::SendEvent, called on worker threads, delivers to its target on the
 * GUI thread with the event's own copy of text and data. CReceiver turns every handled event into
 * a CDelivery, and PostRead mimics a pipe thread. PostRead sends a predictable payload and then
 * destroys its event and overwrites its buffer, so any shared storage would show up as wrong
 * bytes. Each test sets the target first, posts from workers and pumps the GUI loop until the
 * deliveries arrive. The last test checks that under concurrent posting nothing is lost and each
 * worker's order holds.
 */
#include "external/orvel/usb/EventHandlerEx.h"
#include "external/orvel/usb/Events.h"
#include "tests/support-gui/GuiTestSupport.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>
#include <wx/thread.h>

namespace
{

using namespace Orvel;
using namespace Orvel::USB;

// What the GUI thread saw of one delivered event.
struct CDelivery
{
    // Taken from wxThread::IsMain when the handler runs, not when the event is posted.
    bool OnGuiThread = false;
    int Slot = 0;
    wxString Text;
    std::vector<std::uint8_t> Data;
    // Kept apart from Data because Data is only copied when the event carries a buffer.
    std::uint64_t Length = 0;
    std::uint64_t UserValue = 0;
    std::int32_t Sequence = 0;
    std::int32_t ResultCode = 0;
};

class CReceiver : public wxEvtHandler
{
public:
    CReceiver()
    {
        Bind(USBEVT_STREAM_READ, &CReceiver::OnIO, this);
        Bind(USBEVT_DEVICE_ERROR, &CReceiver::OnDevice, this);
    }

    // Touched on the GUI thread only.
    std::vector<CDelivery> Deliveries;

private:
    void OnIO(CIOEvent& event)
    {
        CDelivery delivery = Record(event);
        // A null data pointer leaves Data empty and is still recorded.
        if (event.GetData() != nullptr)
        {
            delivery.Data.assign(event.GetData(), event.GetData() + event.GetLength());
        }
        delivery.Length = event.GetLength();
        delivery.UserValue = event.GetUserValue();
        delivery.Sequence = event.GetSequence();
        delivery.ResultCode = event.GetResult().Code;
        Deliveries.push_back(std::move(delivery));
    }

    void OnDevice(CEvent& event) { Deliveries.push_back(Record(event)); }

    // Copies the fields shared by every CEvent and notes the handling thread.
    static CDelivery Record(const CEvent& event)
    {
        CDelivery delivery;
        delivery.OnGuiThread = wxThread::IsMain();
        delivery.Slot = event.GetSlot();
        delivery.Text = event.GetText();
        return delivery;
    }
};

// Deterministic payload per worker and index, between 1 and 300 bytes. For thread 3 and index 9:
// the length is 1 + (21 + 9) % 300 = 31, and the first byte is 3 * 31 + 9 = 102.
std::vector<std::uint8_t> Payload(int thread, int index)
{
    std::vector<std::uint8_t> bytes(1 + (thread * 7 + index) % 300);
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        bytes[i] = static_cast<std::uint8_t>(thread * 31 + index + i);
    }
    return bytes;
}

// Posts one read completion the way a pipe thread does, then wipes its own buffer and event.
void PostRead(CEventHandlerEx& stream, int thread, int index)
{
    std::vector<std::uint8_t> buffer = Payload(thread, index);
    // The slot is the worker number, which lets the receiver tell the workers apart.
    auto event = std::make_unique<CIOEvent>(USBEVT_STREAM_READ, thread, -1);
    event->SetResult({0, 0});
    event->SetData(buffer.data(), buffer.size());
    event->SetUserValue(static_cast<std::uint64_t>(thread));
    event->SetSequence(index);
    stream.SendEvent(*event);
    // The event and the buffer are destroyed and overwritten with 0xDD after sending. A delivery
    // that still equals Payload proves the queued event holds its own copy.
    event.reset();
    std::fill(buffer.begin(), buffer.end(), 0xDD);
}

class CrossThreadTest : public testing::Test
{
protected:
    // The target is set before any post. m_receiver is declared before m_stream, so the stream is
    // destroyed first.
    CrossThreadTest() { m_stream.SetTarget(&m_receiver); }

    CReceiver m_receiver;
    CEventHandlerEx m_stream{-1};
};

TEST_F(CrossThreadTest, ReadPostedFromAWorkerArrivesOnTheGuiThreadWithItsOwnCopy)
{
    // The worker is joined before pumping. The event waits in the queue and is handled only on the
    // GUI thread.
    std::thread worker([this] { PostRead(m_stream, 3, 9); });
    worker.join();

    ASSERT_TRUE(FrelkTest::PumpUntil([this] { return !m_receiver.Deliveries.empty(); }));

    const CDelivery& delivery = m_receiver.Deliveries.at(0);
    EXPECT_TRUE(delivery.OnGuiThread);
    EXPECT_EQ(delivery.Slot, 3);
    EXPECT_EQ(delivery.Data, Payload(3, 9));
    EXPECT_EQ(delivery.Length, Payload(3, 9).size());
    EXPECT_EQ(delivery.UserValue, 3u);
    EXPECT_EQ(delivery.Sequence, 9);
    EXPECT_EQ(delivery.ResultCode, 0);
}

TEST_F(CrossThreadTest, TextPostedFromAWorkerSurvivesThePostersEvent)
{
    std::thread worker(
        [this]
        {
            wxString text = "Unable to open device: ";
            text += "Permission denied";
            auto event = std::make_unique<CEvent>(USBEVT_DEVICE_ERROR, NoDeviceSlot, -1, text);
            m_stream.SendEvent(*event);
            event.reset();
            // Overwriting the source string after sending must not change the delivered text.
            text = "overwritten";
        });
    worker.join();

    ASSERT_TRUE(FrelkTest::PumpUntil([this] { return !m_receiver.Deliveries.empty(); }));

    EXPECT_TRUE(m_receiver.Deliveries[0].OnGuiThread);
    EXPECT_EQ(m_receiver.Deliveries[0].Slot, NoDeviceSlot);
    EXPECT_EQ(m_receiver.Deliveries[0].Text, "Unable to open device: Permission denied");
}

TEST_F(CrossThreadTest, ManyWorkersPostingAtOnceLoseNothingAndKeepEachWorkersOrder)
{
    // 4 * 400 = 1600 events in all.
    constexpr int Workers = 4;
    constexpr int EventsPerWorker = 400;
    std::vector<std::thread> workers;
    for (int thread = 0; thread < Workers; ++thread)
    {
        workers.emplace_back(
            [this, thread]
            {
                for (int index = 0; index < EventsPerWorker; ++index)
                {
                    PostRead(m_stream, thread, index);
                }
            });
    }
    // Handle events while the workers are still posting.
    ASSERT_TRUE(FrelkTest::PumpUntil(
        [this] { return m_receiver.Deliveries.size() == std::size_t{Workers * EventsPerWorker}; },
        std::chrono::seconds(60)));
    for (std::thread& worker : workers)
    {
        worker.join();
    }

    // next[t] is the sequence expected next from worker t. Workers may interleave, but each
    // worker's indices must arrive 0 to 399 in order.
    std::vector<int> next(Workers, 0);
    for (const CDelivery& delivery : m_receiver.Deliveries)
    {
        ASSERT_TRUE(delivery.OnGuiThread);
        const int thread = delivery.Slot;
        ASSERT_EQ(delivery.Sequence, next[thread]) << "worker " << thread;
        ASSERT_EQ(delivery.Data, Payload(thread, next[thread]));
        ++next[thread];
    }
}

} // namespace
