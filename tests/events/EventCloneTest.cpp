/*
 * Tests Clone on the event classes and on the initial state of CResultEvent and CIOEvent. A clone
 * must keep its dynamic class and every field. It must also hold its own text and data buffers,
 * shown by comparing pointers as well as values. The SetData test pins down copy, replace and
 * clear behaviour.
 */
#include "external/orvel/usb/EventHandlerEx.h"
#include "external/orvel/usb/Events.h"
#include "external/orvel/usb/PortEvents.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{

using namespace Orvel;
using namespace Orvel::USB;
using namespace Orvel::Port;

// Clone returns a plain wxEvent pointer. dynamic_cast checks that the derived class survived, and
// ownership then moves from the wxEvent pointer to the typed one.
template <typename T> std::unique_ptr<T> CloneOf(const wxEvent& event)
{
    std::unique_ptr<wxEvent> clone(event.Clone());
    auto* typed = dynamic_cast<T*>(clone.get());
    EXPECT_NE(typed, nullptr) << "the clone lost its class";
    clone.release();
    return std::unique_ptr<T>(typed);
}

// Compares the fields every CEvent carries, including the origin set by SetOrigin.
void ExpectSameBase(const CEvent& clone, const CEvent& original)
{
    EXPECT_EQ(clone.GetEventType(), original.GetEventType());
    EXPECT_EQ(clone.GetId(), original.GetId());
    EXPECT_EQ(clone.GetSlot(), original.GetSlot());
    EXPECT_EQ(clone.GetOrigin(), original.GetOrigin());
    EXPECT_EQ(clone.GetText(), original.GetText());
}

TEST(EventClone, DeviceEventCopiesEveryFieldAndOwnsItsText)
{
    CEventHandlerEx factory(-1);
    CEvent event(USBEVT_DEVICE_IN_USE, 7, -1, "Device already opened by another application");
    event.SetOrigin(&factory);

    auto clone = CloneOf<CEvent>(event);

    ExpectSameBase(*clone, event);
    // Different wx_str pointers show that the clone does not share the original's text buffer.
    EXPECT_NE(clone->GetText().wx_str(), event.GetText().wx_str());
}

TEST(EventClone, ResultEventStartsUnsetAndCopiesTheResult)
{
    CResultEvent event(USBEVT_STREAM_ERROR, 3, -1);
    // Before SetResult a result event reports code 34 with OS error 0 and empty text.
    EXPECT_EQ(event.GetResult().Code, 34);
    EXPECT_EQ(event.GetResult().OsError, 0);
    EXPECT_TRUE(event.GetText().empty());
    event.SetResult({8, 121});

    auto clone = CloneOf<CResultEvent>(event);

    ExpectSameBase(*clone, event);
    EXPECT_EQ(clone->GetResult().Code, 8);
    EXPECT_EQ(clone->GetResult().OsError, 121);
}

TEST(EventClone, IOEventCopiesEveryFieldAndItsOwnData)
{
    CEventHandlerEx stream(-1);
    const std::vector<std::uint8_t> bytes{0x00, 0x00, 0x00, 0x12, 0xAB, 0xCD};
    CIOEvent event(USBEVT_STREAM_WRITTEN, 19, -1);
    event.SetOrigin(&stream);
    event.SetResult({0, 0});
    event.SetData(bytes.data(), bytes.size());
    event.SetUserValue(0xFEDCBA9876543210ULL);
    event.SetSequence(4711);

    auto clone = CloneOf<CIOEvent>(event);

    ExpectSameBase(*clone, event);
    EXPECT_EQ(clone->GetResult().Code, 0);
    ASSERT_EQ(clone->GetLength(), bytes.size());
    ASSERT_NE(clone->GetData(), nullptr);
    // A different pointer with equal bytes means the clone copied the data rather than referring
    // to it.
    EXPECT_NE(clone->GetData(), event.GetData());
    EXPECT_EQ(std::vector<std::uint8_t>(clone->GetData(), clone->GetData() + clone->GetLength()), bytes);
    EXPECT_EQ(clone->GetUserValue(), 0xFEDCBA9876543210ULL);
    EXPECT_EQ(clone->GetSequence(), 4711);
}

TEST(EventClone, IOEventStartsWithoutDataAndWithoutSequence)
{
    CIOEvent event(USBEVT_STREAM_READ, 0, -1);

    EXPECT_EQ(event.GetData(), nullptr);
    EXPECT_EQ(event.GetLength(), 0u);
    EXPECT_EQ(event.GetSequence(), -1);
    EXPECT_EQ(event.GetUserValue(), 0u);
    EXPECT_EQ(event.GetResult().Code, 34);
}

TEST(EventClone, CompletedWriteHasALengthButNoData)
{
    CIOEvent event(USBEVT_STREAM_WRITTEN, 0, -1);
    // A null pointer with a length keeps the length and no data, which the clone reproduces.
    event.SetData(nullptr, 5);

    auto clone = CloneOf<CIOEvent>(event);

    EXPECT_EQ(clone->GetData(), nullptr);
    EXPECT_EQ(clone->GetLength(), 5u);
}

TEST(EventData, SetDataCopiesAndReplacesEarlierData)
{
    std::vector<std::uint8_t> first{1, 2, 3, 4};
    CIOEvent event(USBEVT_STREAM_READ, 0, -1);
    event.SetData(first.data(), first.size());
    // The caller's buffer is overwritten, so a first byte of 1 proves SetData copied it.
    first.assign(first.size(), 0xEE);

    ASSERT_NE(event.GetData(), nullptr);
    EXPECT_EQ(event.GetData()[0], 1) << "the event must hold a copy, not the caller's buffer";

    const std::uint8_t second[] = {9};
    event.SetData(second, 1);
    EXPECT_EQ(event.GetLength(), 1u);
    EXPECT_EQ(event.GetData()[0], 9);

    // A length of zero drops the data: the pointer becomes null.
    event.SetData(second, 0);
    EXPECT_EQ(event.GetData(), nullptr);
    EXPECT_EQ(event.GetLength(), 0u);
}

TEST(EventClone, PortEventsCopyTextAndSlot)
{
    CPortUSBEvent opened(PORTEVT_OPENED, -1);
    opened.SetText("Frelk Solen 3");
    auto openedClone = CloneOf<CPortUSBEvent>(opened);
    EXPECT_EQ(openedClone->GetEventType(), PORTEVT_OPENED);
    EXPECT_EQ(openedClone->GetText(), "Frelk Solen 3");
    EXPECT_NE(openedClone->GetText().wx_str(), opened.GetText().wx_str());

    CPortUSBEventEx denied(PORTEVT_ACCESS_DENIED, -1);
    // CPortUSBEventEx starts with slot -1.
    EXPECT_EQ(denied.GetSlot(), -1);
    denied.SetText("Access denied");
    denied.SetSlot(4);
    auto deniedClone = CloneOf<CPortUSBEventEx>(denied);
    EXPECT_EQ(deniedClone->GetEventType(), PORTEVT_ACCESS_DENIED);
    EXPECT_EQ(deniedClone->GetText(), "Access denied");
    EXPECT_EQ(deniedClone->GetSlot(), 4);
}

} // namespace
