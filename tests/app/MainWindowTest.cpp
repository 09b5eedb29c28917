/*
 * Tests the main window with its working objects on an empty emulated bus, CFakeEngine as update
 * control, and a CFakeLogind on a private bus that the window's sleep inhibitor reaches through
 * DBUS_SYSTEM_BUS_ADDRESS. Each test gets a fresh frame, which is shown and pumped until it is on
 * screen. TearDown destroys the frame and waits for the weak reference to clear. Content snapshots
 * are compared whole against StartingContent, so every unexpected change fails. Sleep prevention
 * is read back as pipe write ends the window still holds, and lock counts are taken relative to
 * what the suite's shared logind had seen at SetUp.
 */
#include "app/EmbeddedFiles.h"
#include "app/IUpdateControl.h"
#include "app/ImageTransferFrame.h"
#include "app/Product.h"
#include "app/UserTexts.h"
#include "emulator/bus/EmulatedBus.h"
#include "external/orvel/usb/platform/libusb/LibUsbResult.h"
#include "resources/CarriedImage.h"
#include "tests/app/FakeLogind.h"
#include "tests/support-gui/GuiTestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>
#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/filesys.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/weakref.h>
#include <wx/xrc/xmlres.h>

namespace
{

using namespace std::chrono_literals;
using FrelkTest::PumpFor;
using FrelkTest::PumpUntil;

// StartUpdate counts calls and marks the engine busy; Busy stays set until a test clears it.
class CFakeEngine : public IUpdateControl
{
public:
    bool StartUpdate() override
    {
        ++Starts;
        Busy = true;
        return true;
    }
    bool IsBusy() const override { return Busy; }
    wxString AlreadyCurrentText() const override { return AlreadyCurrent; }

    int Starts = 0;
    bool Busy = false;
    wxString AlreadyCurrent;
};

// Everything the window shows that IProgress and the button can change.
struct CWindowContent
{
    wxString Status;
    wxString OsVersion;
    int Progress = 0;
    wxString ButtonLabel;
    bool ButtonEnabled = false;
    wxString Build;
    wxString Title;

    // The defaulted comparison covers every field, so one stray change fails EXPECT_EQ; PrintTo is
    // found by gtest in this namespace to print both snapshots.
    bool operator==(const CWindowContent&) const = default;
};

void PrintTo(const CWindowContent& c, std::ostream* out)
{
    *out << "{status \"" << c.Status << "\", os \"" << c.OsVersion << "\", progress " << c.Progress
         << ", button \"" << c.ButtonLabel << "\" " << (c.ButtonEnabled ? "enabled" : "disabled")
         << ", build \"" << c.Build << "\", title \"" << c.Title << "\"}";
}

class MainWindowTest : public testing::Test
{
protected:
    // The window's sleep inhibitor talks to the system bus; here that is a private bus with a
    // fake logind, so the tests see the lock and never touch the machine's own logind.
    static void SetUpTestSuite()
    {
        // One logind serves the whole suite and is created before any frame, so the variable is
        // set before the window's inhibitor first connects.
        s_logind = new CFakeLogind;
        // The final 1 overwrites any system bus address already in the environment.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", s_logind->BusAddress().c_str(), 1);
    }

    static void TearDownTestSuite()
    {
        // The variable is removed before the logind goes away so no later code reaches a dead bus.
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        delete s_logind;
        s_logind = nullptr;
    }

    void SetUp() override
    {
        // Fails the test up front if an earlier test's lock is still open after 5 s, since
        // SleepIsPrevented would otherwise read it.
        ASSERT_TRUE(s_logind->WaitUntilAllReleased(5s)) << "a lock of an earlier test is still held";
        // Calls accumulate over the suite, so LocksTaken counts from this snapshot.
        m_locksBefore = s_logind->Calls().size();
        m_frame = new CImageTransferFrame(ApplicationTitle(), wxDefaultPosition, wxDefaultSize, WindowSetup(),
                                          nullptr);
        // Attached before showing, so the first events the window handles already see the engine.
        m_frame->AttachUpdateControl(&m_engine);
        m_frame->Show();
        ASSERT_TRUE(PumpUntil([this] { return m_frame->IsShownOnScreen(); }));
        // Handles the events queued right after showing, so tests begin from a settled window.
        PumpFor(100ms);
    }

    void TearDown() override
    {
        // m_frame is a weak reference and is already null when a test closed the window itself.
        if (m_frame)
        {
            // Detaching first keeps the window from reaching m_engine, which is destroyed with the
            // fixture while the frame's deletion is deferred.
            m_frame->AttachUpdateControl(nullptr);
            m_frame->Destroy();
        }
        // Top-level windows are deleted on a later event pass, so the test pumps until the weak
        // reference clears.
        EXPECT_TRUE(PumpUntil([this] { return !m_frame; }));
    }

    // The window's own working objects look at an empty emulated bus; the engine's part is played
    // by a stand-in.
    CProgramSetup WindowSetup()
    {
        CProgramSetup setup;
        setup.WorkingObjects.PlatformMaker = m_bus.Maker();
        // An empty span when the program was linked without the container.
        setup.WorkingObjects.CarriedImage = CarriedContainer();
        return setup;
    }

    template <typename T> T* Control(const char* name) const
    {
        T* control = dynamic_cast<T*>(m_frame->FindWindow(XRCID(name)));
        // A missing control is reported with its name, and null is returned.
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    wxButton* Button() const { return Control<wxButton>("ID_UPDATE_BUTTON"); }

    CWindowContent Content() const
    {
        return {Control<wxStaticText>("ID_STATIC_TEXT")->GetLabel(),
                Control<wxStaticText>("ID_OS_STATIC_TEXT")->GetLabel(),
                Control<wxGauge>("ID_PROGRESS_BAR")->GetValue(),
                Button()->GetLabel(),
                Button()->IsEnabled(),
                Control<wxStaticText>("ID_APP_BUILD_STATIC_TEXT")->GetLabel(),
                m_frame->GetTitle()};
    }

    // What the window shows before any instrument has been read: the connect prompt, a disabled
    // Update button and an empty gauge.
    static CWindowContent StartingContent()
    {
        return {"Please connect your Frelk Solen 3 to the USB port.",
                "v1.00",
                0,
                "Update",
                false,
                "b245",
                "Frelk Solen 3 OS Update"};
    }

    // A click as the toolkit delivers it: the button's own event, travelling up to the window.
    void PressButton() const
    {
        // Sent through the button's own handler, so the command event propagates to the frame as a
        // real click's would.
        wxCommandEvent click(wxEVT_BUTTON, Button()->GetId());
        click.SetEventObject(Button());
        Button()->HandleWindowEvent(click);
    }

    // Sleep counts as prevented while any handed-out write end is still open.
    bool SleepIsPrevented() const { return s_logind->HeldLocks() > 0; }
    std::size_t LocksTaken() const { return s_logind->Calls().size() - m_locksBefore; }

    static CFakeLogind* s_logind;
    Frelk::Emulator::Bus::CEmulatedBus m_bus;
    wxWeakRef<CImageTransferFrame> m_frame;
    CFakeEngine m_engine;
    std::size_t m_locksBefore = 0;
};

CFakeLogind* MainWindowTest::s_logind = nullptr;

TEST_F(MainWindowTest, StartsWithPlaceholdersReplacedAndTheButtonDisabled)
{
    EXPECT_EQ(Content(), StartingContent());
    EXPECT_EQ(Control<wxGauge>("ID_PROGRESS_BAR")->GetRange(), 100);
    // Checks that the window has no resize border, so its size is fixed.
    EXPECT_FALSE(m_frame->HasFlag(wxRESIZE_BORDER));
    ASSERT_EQ(m_frame->GetIcons().GetIconCount(), 1u);
    // Exactly one icon is set, and it is 64 by 64.
    EXPECT_EQ(m_frame->GetIcons().GetIconByIndex(0).GetSize(), wxSize(64, 64));
}

TEST_F(MainWindowTest, PanelComesFromTheLayoutWithItsClassAndColour)
{
    auto* panel = Control<wxPanel>("ID_PANEL");
    ASSERT_NE(panel, nullptr);
    EXPECT_STREQ(panel->GetClassInfo()->GetClassName(), L"myXRCPanel");
    EXPECT_EQ(panel->GetBackgroundColour(), wxColour("#b31515"));
    EXPECT_EQ(Control<wxStaticText>("ID_STATIC_TEXT")->GetForegroundColour(), *wxWHITE);
    EXPECT_EQ(Control<wxStaticText>("ID_OS_STATIC_TEXT")->GetForegroundColour(), *wxWHITE);
}

TEST_F(MainWindowTest, LogoIsTheEmbedded500By90Picture)
{
    auto* logo = Control<wxStaticBitmap>("ID_LOGO");
    ASSERT_NE(logo, nullptr);
    const wxBitmap bitmap = logo->GetBitmap();
    ASSERT_TRUE(bitmap.IsOk());
    EXPECT_EQ(bitmap.GetSize(), wxSize(500, 90));
    const wxImage image = bitmap.ConvertToImage();
    // Pixel (2, 2) lies in the logo's background, which must match the panel's red.
    EXPECT_EQ(wxColour(image.GetRed(2, 2), image.GetGreen(2, 2), image.GetBlue(2, 2)), wxColour("#b31515"));
}

// A screen scaled to 150 % or 200 % gets the logo drawn at that size, not the 100 % one stretched.
TEST_F(MainWindowTest, TheLogoComesDrawnForEachScaleTheLayoutNames)
{
    const auto layout = EmbeddedLayout();
    const std::string text(layout.begin(), layout.end());
    const struct
    {
        const char* File;
        wxSize Size;
    } logos[] = {{"logo.png", {500, 90}}, {"logo-150.png", {750, 135}}, {"logo-200.png", {1000, 180}}};
    wxFileSystem files;
    for (const auto& logo : logos)
    {
        // The layout must name each file, and the in-memory file system must hold it, with the 150
        // and 200 percent files at 1.5 and 2 times 500 by 90.
        EXPECT_NE(text.find(std::string("gui$") + logo.File), std::string::npos) << logo.File;
        std::unique_ptr<wxFSFile> file(files.OpenFile(wxString("memory:XRC_resource/gui$") + logo.File));
        ASSERT_NE(file, nullptr) << logo.File;
        const wxImage image(*file->GetStream(), wxBITMAP_TYPE_PNG);
        EXPECT_EQ(image.GetSize(), logo.Size) << logo.File;
    }
}

TEST_F(MainWindowTest, TextsAreCentredInTheWindow)
{
    // Half the client width; the tolerance of 2 absorbs rounding, for example of an odd control
    // width halved.
    const int middle = m_frame->GetClientSize().x / 2;
    for (const char* name :
         {"ID_LOGO", "ID_STATIC_TEXT", "ID_OS_STATIC_TEXT", "ID_PROGRESS_BAR", "ID_UPDATE_BUTTON"})
    {
        const wxRect rect = Control<wxWindow>(name)->GetRect();
        EXPECT_NEAR(rect.x + rect.width / 2, middle, 2) << name;
    }
}

// Returns the colour in HTML syntax, such as "#B31515", so pixels can be compared and printed as
// strings.
std::string PixelAt(const wxImage& image, const wxPoint& point)
{
    return wxColour(image.GetRed(point.x, point.y), image.GetGreen(point.x, point.y),
                    image.GetBlue(point.x, point.y))
        .GetAsString(wxC2S_HTML_SYNTAX)
        .ToStdString();
}

int DifferingPixels(const wxImage& first, const wxImage& second, const wxRect& area)
{
    int count = 0;
    // GetBottom and GetRight are the last row and column inside the rectangle, and the strict
    // bounds leave them out. For example, x = 10 and width = 4 give GetRight 13, so columns 10 to
    // 12 are counted.
    for (int y = area.y; y < area.GetBottom(); ++y)
    {
        for (int x = area.x; x < area.GetRight(); ++x)
        {
            count += PixelAt(first, wxPoint(x, y)) != PixelAt(second, wxPoint(x, y)) ? 1 : 0;
        }
    }
    return count;
}

TEST_F(MainWindowTest, ScreenshotsShowTheWindowAsItIs)
{
    // Gives the window time to paint before the first capture.
    PumpFor(200ms);
    const wxString startPath = FrelkTest::SaveScreenshot(m_frame, "main-window.png");
    ASSERT_FALSE(startPath.empty());
    const wxImage start(startPath);
    ASSERT_TRUE(start.IsOk());
    // The capture matches the frame's size, so window-relative coordinates index it directly.
    ASSERT_EQ(start.GetSize(), m_frame->GetSize());
    // The left edge halfway down is the panel's red: the window was really on screen.
    EXPECT_EQ(PixelAt(start, wxPoint(1, start.GetHeight() / 2)), "#B31515");

    m_frame->SetOsVersionText("v2.00");
    m_frame->SetProgress(40);
    m_frame->SetStatus("Restarting...");
    // Gives the changed texts and gauge time to repaint before the second capture.
    PumpFor(300ms);
    const wxString updatingPath = FrelkTest::SaveScreenshot(m_frame, "main-window-updating.png");
    ASSERT_FALSE(updatingPath.empty());
    const wxImage updating(updatingPath);
    ASSERT_TRUE(updating.IsOk());
    ASSERT_EQ(updating.GetSize(), start.GetSize());
    // The capture shows the window as it is now: the gauge's filled part and the new texts, and
    // nothing new where nothing changed.
    const wxPoint origin = m_frame->GetScreenPosition();
    auto area = [&](const char* name)
    {
        const wxRect rect = Control<wxWindow>(name)->GetScreenRect();
        // Converts each control's screen rectangle into the frame's coordinates, the coordinates
        // of the captured image.
        return wxRect(rect.GetPosition() - origin, rect.GetSize());
    };
    for (const char* name : {"ID_PROGRESS_BAR", "ID_STATIC_TEXT", "ID_OS_STATIC_TEXT"})
    {
        EXPECT_GT(DifferingPixels(start, updating, area(name)), 0) << name;
    }
    // The build text did not change, so not one of its pixels may differ.
    EXPECT_EQ(DifferingPixels(start, updating, area("ID_APP_BUILD_STATIC_TEXT")), 0);
}

// The longest texts the status line shows: the transport's permission text that names the udev
// rule and the installed guide, with what the window adds after a device error, and failures with
// the advice that follows them.
const std::vector<std::pair<std::string, std::string>>& LongestStatusTexts()
{
    // Built once; the permission text goes through DeviceErrorText, so it carries whatever the
    // window adds after a device error.
    static const std::vector<std::pair<std::string, std::string>> texts{
        {"permission",
         DeviceErrorText(0, "Unable to open device: " + Orvel::USB::Platform::LibUsb::PermissionText(
                                                            true, "/usr/share/doc/frelk-os-update/udev.md"))
             .utf8_string()},
        {"version-mismatch", "ERROR: Update seems to have failed. Frelk Solen 3 has version 98, build 500. "
                             "Unplug the Frelk Solen 3 and plug it in again to retry."},
        {"reboot-hint",
         "Waiting for reboot to complete... This takes longer than usual. If the Frelk Solen 3 "
         "does not come back within a minute, unplug it and plug it in again."},
        {"port-error",
         "CtrlProtocol::OnError 19 (Bulk pipe read failed: Input/output error). Unplug the Frelk "
         "Solen 3 and plug it in again to retry."},
    };
    return texts;
}

// Every text is shown whole: wrapped within the line's width, on as many lines as it needs, all
// inside the window, which keeps its width.
TEST_F(MainWindowTest, LongestTextsAreShownWhole)
{
    auto* status = Control<wxStaticText>("ID_STATIC_TEXT");
    const int windowWidth = m_frame->GetSize().x;
    for (const auto& [name, text] : LongestStatusTexts())
    {
        SCOPED_TRACE(name);
        m_frame->ShowMessage(wxString::FromUTF8(text));
        PumpFor(200ms);
        wxString shown = status->GetLabel();
        // A newline proves the label was wrapped rather than left as one line.
        EXPECT_GT(shown.Freq('\n'), 0) << "a text this long takes more than one line";
        shown.Replace("\n", " ");
        // Putting spaces back for the newlines must give the text unchanged, so wrapping only
        // breaks lines at spaces.
        EXPECT_EQ(shown.utf8_string(), text);

        const wxSize needed = status->GetBestSize();
        const wxRect line = status->GetRect();
        // The label's best size must fit the rectangle it was given, in both width and height.
        EXPECT_LE(needed.x, line.width);
        EXPECT_LE(needed.y, line.height);
        const wxRect inWindow(status->GetParent()->ClientToScreen(line.GetPosition()), line.GetSize());
        EXPECT_TRUE(m_frame->GetScreenRect().Contains(inWindow));
        // The window may grow downward for more lines but keeps its width.
        EXPECT_EQ(m_frame->GetSize().x, windowWidth);
        EXPECT_FALSE(FrelkTest::SaveScreenshot(m_frame, wxString::Format("status-%s.png", name)).empty());
    }
}

// A path has no spaces to wrap at: it is wrapped at its separators, every line within the width,
// nothing of it cut off.
TEST_F(MainWindowTest, ALongLogPathIsWrappedAtItsSeparatorsAndShownWhole)
{
    auto* status = Control<wxStaticText>("ID_STATIC_TEXT");
    const std::string path =
        "C:\\Users\\Abcdefghijklmnopqrst\\AppData\\Local\\frelk-os-update\\frelk-os-update.log";
    m_frame->ShowMessage(wxString::FromUTF8("Details are in the log " + path));
    PumpFor(200ms);

    wxString shown = status->GetLabel();
    const int width = status->GetRect().width;
    // The '\0' escape character means no character escapes a newline, so the label splits at every
    // break.
    for (const wxString& line : wxSplit(shown, '\n', '\0'))
    {
        EXPECT_LE(status->GetTextExtent(line).x, width) << line;
    }
    // Removing the breaks without adding spaces must restore the path, so the breaks were inserted
    // without consuming any of its characters.
    shown.Replace("\n", "");
    EXPECT_NE(shown.utf8_string().find(path), std::string::npos) << shown;
    EXPECT_LE(status->GetBestSize().y, status->GetRect().height);
}

// Call acts on the window through IProgress; Change edits the expected snapshot to match, and
// leaves it as it is when nothing should change visibly.
struct CProgressCase
{
    const char* Name;
    std::function<void(IProgress&)> Call;
    std::function<void(CWindowContent&)> Change;
};

class ProgressSinkTest : public MainWindowTest, public testing::WithParamInterface<CProgressCase>
{
};

TEST_P(ProgressSinkTest, ChangesWhatItShouldAndNothingElse)
{
    CWindowContent expected = StartingContent();
    // The expected state starts from StartingContent, so each case must change only the fields its
    // Change names.
    GetParam().Change(expected);

    GetParam().Call(*m_frame);

    EXPECT_EQ(Content(), expected);
}

const CProgressCase ProgressCases[] = {
    {"SetProgress", [](IProgress& p) { p.SetProgress(42); }, [](CWindowContent& c) { c.Progress = 42; }},
    {"SetProgressFull", [](IProgress& p) { p.SetProgress(100); },
     [](CWindowContent& c) { c.Progress = 100; }},
    {"ShowMessage", [](IProgress& p) { p.ShowMessage("ERROR: Broken."); },
     [](CWindowContent& c) { c.Status = "ERROR: Broken."; }},
    {"SetStatus", [](IProgress& p) { p.SetStatus("Restarting..."); },
     [](CWindowContent& c) { c.Status = "Restarting..."; }},
    {"SetOsVersionText", [](IProgress& p) { p.SetOsVersionText("v1.00 (534)"); },
     [](CWindowContent& c) { c.OsVersion = "v1.00 (534)"; }},
    {"EnableUpdateTrue", [](IProgress& p) { p.EnableUpdate(true); },
     [](CWindowContent& c) { c.ButtonEnabled = true; }},
    {"EnableUpdateFalse", [](IProgress& p) { p.EnableUpdate(false); }, [](CWindowContent&) {}},
    {"SetDetails", [](IProgress& p) { p.SetDetails("OS v1.00, Boot v1.00, Update v1.00, TP v1.00"); },
     [](CWindowContent&) {}},
};

INSTANTIATE_TEST_SUITE_P(EveryOperation, ProgressSinkTest, testing::ValuesIn(ProgressCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// One walk through the button's states; every step names the state it must end in.
struct CButtonStep
{
    // After Run, the button must show Label and Enabled, the engine must have seen Starts starts,
    // and the lock state must equal SleepPrevented.
    const char* Action;
    std::function<void()> Run;
    const char* Label;
    bool Enabled;
    int Starts;
    bool SleepPrevented;
};

TEST_F(MainWindowTest, ButtonFollowsTheStateTable)
{
    auto press = [this] { PressButton(); };
    auto enable = [this] { m_frame->EnableUpdate(true); };
    auto disable = [this] { m_frame->EnableUpdate(false); };
    auto done = [this] { m_frame->ShowDone(); };
    // Plays an engine whose update failed: it is no longer busy, and the instrument is read again.
    auto failed = [this]
    {
        m_engine.Busy = false;
        m_frame->EnableUpdate(true);
    };
    // A press while Ready starts an update and takes a lock. ShowDone turns the button into Done
    // and releases the lock. Losing the instrument after Done turns it into Send, which starts
    // another update when pressed. An instrument read while Done leaves Done in place.
    const CButtonStep steps[] = {
        {"instrument read", enable, "Update", true, 0, false},
        {"instrument gone", disable, "Update", false, 0, false},
        {"instrument read again", enable, "Update", true, 0, false},
        {"click on Ready", press, "Update", false, 1, true},
        {"update failed, instrument read", failed, "Update", true, 1, false},
        {"second click", press, "Update", false, 2, true},
        {"confirmed update", done, "Done", true, 2, false},
        {"instrument gone while Done", disable, "Send", false, 2, false},
        {"instrument read after Done", enable, "Send", true, 2, false},
        {"click on Send", press, "Send", false, 3, true},
        {"confirmed again", done, "Done", true, 3, false},
        {"instrument read while Done", enable, "Done", true, 3, false},
    };
    for (const CButtonStep& step : steps)
    {
        SCOPED_TRACE(step.Action);
        step.Run();
        // logind is reached on a thread of its own: the lock comes and goes a moment later.
        EXPECT_TRUE(PumpUntil([&] { return (s_logind->HeldLocks() > 0) == step.SleepPrevented; }));
        EXPECT_EQ(Button()->GetLabel(), step.Label);
        EXPECT_EQ(Button()->IsEnabled(), step.Enabled);
        EXPECT_EQ(m_engine.Starts, step.Starts);
        EXPECT_EQ(SleepIsPrevented(), step.SleepPrevented);
    }
    // Three presses started updates, and each took exactly one Inhibit call.
    EXPECT_EQ(LocksTaken(), 3u) << "one lock per update, released when it ends";

    PressButton();
    EXPECT_TRUE(PumpUntil([this] { return !m_frame; })) << "a click on Done ends the program";
    // The closing click on Done starts no fourth update.
    EXPECT_EQ(m_engine.Starts, 3);
}

TEST_F(MainWindowTest, MouseClickOnDisabledButtonDoesNothingAndOnReadyStartsAnUpdate)
{
    // A real mouse click on the still-disabled button must not reach the engine.
    FrelkTest::ClickWithMouse(Button());
    PumpFor(200ms);
    EXPECT_EQ(m_engine.Starts, 0);

    m_frame->EnableUpdate(true);
    FrelkTest::ClickWithMouse(Button());

    // A real click is delivered through the event queue, so the test pumps until the start is
    // seen.
    EXPECT_TRUE(PumpUntil([this] { return m_engine.Starts > 0; }));
    EXPECT_EQ(m_engine.Starts, 1);
    EXPECT_FALSE(Button()->IsEnabled());
    EXPECT_TRUE(SleepIsPrevented());
}

TEST_F(MainWindowTest, MouseClickOnDoneClosesTheWindow)
{
    // The short pump lets the Done state take effect before the mouse click.
    m_frame->ShowDone();
    PumpFor(50ms);

    FrelkTest::ClickWithMouse(Button());

    EXPECT_TRUE(PumpUntil([this] { return !m_frame; }));
    // Closing on Done starts no update.
    EXPECT_EQ(m_engine.Starts, 0);
}

struct CCloseCase
{
    const char* Name;
    // Busy is what the engine reports, Answer is the reply given to any question, and Force is
    // passed to Close. Asks and Closes are the expected question and outcome.
    bool Busy;
    int Answer;
    bool Force;
    bool Asks;
    bool Closes;
};

class CloseWindowTest : public MainWindowTest, public testing::WithParamInterface<CCloseCase>
{
};

TEST_P(CloseWindowTest, AsksOnlyWhileBusyAndKeepsTheWindowOnNo)
{
    const CCloseCase& c = GetParam();
    m_engine.Busy = c.Busy;
    // Answers any modal question with c.Answer and records it, so the test can check whether one
    // was asked and with which texts.
    FrelkTest::CModalAnswerer answerer(c.Answer);

    m_frame->Close(c.Force);
    PumpFor(100ms);

    ASSERT_EQ(answerer.Questions().size(), c.Asks ? 1u : 0u);
    if (c.Asks)
    {
        const auto& question = answerer.Questions()[0];
        EXPECT_EQ(question.Message, "Update is in progress. Are you sure you want to quit?");
        EXPECT_EQ(question.Caption, "Frelk Update Tool");
        // Only the button bits of the style are compared: the question must offer Yes and No,
        // without OK or Cancel.
        EXPECT_EQ(question.Style & (wxYES_NO | wxCANCEL | wxOK), wxYES_NO);
    }
    // A null weak reference means the window was destroyed.
    EXPECT_EQ(!m_frame, c.Closes);
}

const CCloseCase CloseCases[] = {
    {"Idle", false, wxID_NO, false, false, true},
    {"BusyAnsweredNo", true, wxID_NO, false, true, false},
    {"BusyAnsweredYes", true, wxID_YES, false, true, true},
    {"BusyNoButCannotVeto", true, wxID_NO, true, true, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, CloseWindowTest, testing::ValuesIn(CloseCases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
