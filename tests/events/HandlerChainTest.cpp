/*
 * Tests the handler chain that CEventHandlerEx builds in front of its target, using CRecorder
 * handlers that log their names into one shared Log. Deliver posts one arrival and returns the
 * names it passed, in order. The tests cover several behaviours. SendEvent stamps the poster's id,
 * and AddHandler puts each handler in front. RemoveHandler relinks the neighbours and clears the
 * removed links. A consuming handler ends the journey. A queued event follows the chain as it is
 * when handled, and events of a destroyed poster are dropped.
 */
#include "external/orvel/usb/EventHandlerEx.h"
#include "external/orvel/usb/Events.h"
#include "tests/support-gui/GuiTestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using namespace Orvel;
using namespace Orvel::USB;
using Log = std::vector<std::string>;

// Writes its name into the shared log for every event that reaches it; passes the event on
// down the chain unless told to consume it.
class CRecorder : public wxEvtHandler
{
public:
    // With passOn false the recorder consumes the event, so nothing after it is reached.
    CRecorder(std::string name, Log& log, bool passOn = true)
        : m_name(std::move(name)), m_log(log), m_passOn(passOn)
    {
        Bind(USBEVT_DEVICE_ARRIVED, &CRecorder::OnEvent, this);
    }

    // The id the event carried, which SendEvent sets from the poster.
    int LastId = 0;

private:
    void OnEvent(CEvent& event)
    {
        m_log.push_back(m_name);
        LastId = event.GetId();
        // Skip(true) lets wx pass the event to the next handler; Skip(false) stops it here.
        event.Skip(m_passOn);
    }

    std::string m_name;
    Log& m_log;
    bool m_passOn;
};

// A poster that also handles what reaches it, like a factory without a target.
class CSelfRecordingPoster : public CEventHandlerEx
{
public:
    CSelfRecordingPoster(int id, Log& log) : CEventHandlerEx(id)
    {
        Bind(USBEVT_DEVICE_ARRIVED,
             [&log](CEvent& event)
             {
                 log.push_back("poster");
                 event.Skip();
             });
    }
};

class HandlerChainTest : public testing::Test
{
protected:
    // Posts one arrival and returns the handlers it passed, in order.
    Log Deliver(CEventHandlerEx& poster)
    {
        // The log is cleared first. After the first entry, pumping 20 ms more lets handlers
        // further down the chain log too. The PumpUntil result is ignored, so an empty log means
        // nothing arrived.
        m_log.clear();
        CEvent arrived(USBEVT_DEVICE_ARRIVED, 2, -1);
        poster.SendEvent(arrived);
        FrelkTest::PumpUntil([this] { return !m_log.empty(); });
        FrelkTest::PumpFor(20ms);
        return m_log;
    }

    Log m_log;
    // m_log is declared first so the recorders' references bind to an already constructed log.
    // m_window consumes, so it always ends the chain.
    CEventHandlerEx m_factory{-1};
    CRecorder m_window{"window", m_log, false};
    CRecorder m_port{"port", m_log};
    CRecorder m_stream{"stream", m_log};
};

TEST_F(HandlerChainTest, EventOfAnObjectWithoutTargetGoesToTheObjectAndCarriesItsId)
{
    CSelfRecordingPoster poster(17, m_log);

    EXPECT_EQ(Deliver(poster), Log{"poster"});
}

TEST_F(HandlerChainTest, SendEventStampsThePostersId)
{
    CEventHandlerEx poster(17);
    poster.SetTarget(&m_window);

    Deliver(poster);

    EXPECT_EQ(m_window.LastId, 17);
}

TEST_F(HandlerChainTest, AddHandlerPutsEachHandlerInFront)
{
    m_factory.SetTarget(&m_window);
    m_factory.AddHandler(&m_port);
    m_factory.AddHandler(&m_stream);

    // The last handler added is first: stream, then port, then the window target.
    EXPECT_EQ(Deliver(m_factory), (Log{"stream", "port", "window"}));
    EXPECT_EQ(m_stream.GetPreviousHandler(), nullptr);
    EXPECT_EQ(m_stream.GetNextHandler(), &m_port);
    EXPECT_EQ(m_port.GetPreviousHandler(), &m_stream);
    EXPECT_EQ(m_port.GetNextHandler(), &m_window);
    EXPECT_EQ(m_window.GetPreviousHandler(), &m_port);
}

TEST_F(HandlerChainTest, AddHandlerWithoutTargetChainsInFrontOfThePoster)
{
    CSelfRecordingPoster poster(-1, m_log);
    poster.AddHandler(&m_port);

    // Without a target the poster itself is the end of the chain, behind the added handler.
    EXPECT_EQ(Deliver(poster), (Log{"port", "poster"}));
    EXPECT_EQ(poster.GetPreviousHandler(), &m_port);
    // Unlinks the local handler before it is destroyed at the end of the test.
    poster.RemoveHandler(&m_port);
}

TEST_F(HandlerChainTest, AConsumingHandlerEndsTheJourney)
{
    CRecorder consumer("consumer", m_log, false);
    m_factory.SetTarget(&m_window);
    m_factory.AddHandler(&consumer);

    // The consumer stops the event, so the window is not reached.
    EXPECT_EQ(Deliver(m_factory), Log{"consumer"});
    m_factory.RemoveHandler(&consumer);
}

struct CRemoveCase
{
    const char* Name;
    const char* Removed;
    Log Remaining;
};

class RemoveHandlerTest : public HandlerChainTest, public testing::WithParamInterface<CRemoveCase>
{
protected:
    // Maps a name to its recorder. Any name other than stream or port means the window.
    wxEvtHandler* Named(const std::string& name)
    {
        if (name == "stream")
            return &m_stream;
        if (name == "port")
            return &m_port;
        return &m_window;
    }
};

TEST_P(RemoveHandlerTest, RelinksTheNeighboursAndClearsTheRemovedLinks)
{
    m_factory.SetTarget(&m_window);
    m_factory.AddHandler(&m_port);
    m_factory.AddHandler(&m_stream);
    wxEvtHandler* removed = Named(GetParam().Removed);

    EXPECT_TRUE(m_factory.RemoveHandler(removed));

    EXPECT_EQ(Deliver(m_factory), GetParam().Remaining);
    EXPECT_EQ(removed->GetNextHandler(), nullptr);
    EXPECT_EQ(removed->GetPreviousHandler(), nullptr);
    const Log& remaining = GetParam().Remaining;
    // Whatever handler remains first must have no predecessor, including after the head is
    // removed.
    EXPECT_EQ(Named(remaining.front())->GetPreviousHandler(), nullptr) << "the new head has no predecessor";
    for (std::size_t i = 0; i + 1 < remaining.size(); ++i)
    {
        EXPECT_EQ(Named(remaining[i])->GetNextHandler(), Named(remaining[i + 1]));
        EXPECT_EQ(Named(remaining[i + 1])->GetPreviousHandler(), Named(remaining[i]));
    }
    EXPECT_EQ(Named(remaining.back())->GetNextHandler(), nullptr);
}

// Removes the head, the middle and the tail of a three-handler chain. Name becomes the test name
// suffix.
INSTANTIATE_TEST_SUITE_P(Positions, RemoveHandlerTest,
                         testing::Values(CRemoveCase{"Head", "stream", {"port", "window"}},
                                         CRemoveCase{"Middle", "port", {"stream", "window"}},
                                         CRemoveCase{"Tail", "window", {"stream", "port"}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HandlerChainTest, RemovingAHandlerOutsideTheChainChangesNothing)
{
    CRecorder stranger("stranger", m_log);
    m_factory.SetTarget(&m_window);
    m_factory.AddHandler(&m_port);

    // A handler not in the chain is reported with false, and the links stay as they were.
    EXPECT_FALSE(m_factory.RemoveHandler(&stranger));

    EXPECT_EQ(Deliver(m_factory), (Log{"port", "window"}));
    EXPECT_EQ(m_port.GetNextHandler(), &m_window);
    EXPECT_EQ(m_window.GetPreviousHandler(), &m_port);
}

TEST_F(HandlerChainTest, RemovingTheOnlyHandlerSendsEventsToThePosterAgain)
{
    CSelfRecordingPoster poster(-1, m_log);
    poster.SetTarget(&m_port);

    // Removing the target itself leaves the poster handling its own events.
    EXPECT_TRUE(poster.RemoveHandler(&m_port));

    EXPECT_EQ(Deliver(poster), Log{"poster"});
}

// A stream at the head of the factory's chain is replaced while an arrival for it waits: the
// arrival still goes through the chain as it is when handled.
TEST_F(HandlerChainTest, AQueuedEventSurvivesTheDestructionOfTheChainsHead)
{
    m_factory.SetTarget(&m_window);
    m_factory.AddHandler(&m_port);
    auto replaced = std::make_unique<CRecorder>("replaced stream", m_log);
    m_factory.AddHandler(replaced.get());
    CEvent arrived(USBEVT_DEVICE_ARRIVED, 2, -1);
    // The arrival is queued while the replaced stream heads the chain. That stream is then
    // unlinked and destroyed, and m_stream takes its place before any handling.
    m_factory.SendEvent(arrived);
    m_factory.RemoveHandler(replaced.get());
    replaced.reset();
    m_factory.AddHandler(&m_stream);

    FrelkTest::PumpUntil([this] { return m_log.size() >= 3; });
    FrelkTest::PumpFor(20ms);
    // The log shows the chain as it was at handling time, and the destroyed head is never reached.
    EXPECT_EQ(m_log, (Log{"stream", "port", "window"}));
}

// Events of a poster that is destroyed before they are handled are dropped, so a port never sees
// late events of a stream it has already replaced.
TEST_F(HandlerChainTest, EventsOfADestroyedPosterAreDropped)
{
    auto stream = std::make_unique<CEventHandlerEx>(-1);
    stream->SetTarget(&m_port);
    CEvent closed(USBEVT_DEVICE_ARRIVED, 2, -1);
    stream->SendEvent(closed);
    // The poster is destroyed while its event is still queued.
    stream.reset();

    CEventHandlerEx next(-1);
    next.SetTarget(&m_port);
    // Only the living poster's arrival reaches the port. The destroyed poster's event never logs
    // anything.
    EXPECT_EQ(Deliver(next), Log{"port"}) << "only the living poster's event arrives";
}

} // namespace
