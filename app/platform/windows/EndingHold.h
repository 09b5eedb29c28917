// How the program meets Windows ending it: the console window closed, or the session ending (log
// off, shut down). Windows lets a program run only a few seconds once it has told it (about five
// after a console close or the end of the session) and then terminates it with a status of its
// own. Outside an update the request is delivered and the program ends at once with its own status.
// During an update the request is delivered (the program holds it: the update goes on), and
// shortly before Windows' limit a SIGTERM follows, which stops the update: the program writes where
// the update stopped and ends with 143 while it still can. Windows only; the thread that Windows
// told blocks in Run meanwhile.
#pragma once

#include <chrono>
#include <functional>

namespace SessionEnd
{

// The class of the watcher's hidden window, which Windows asks about the session's end.
inline constexpr const wchar_t* SessionWindowClass = L"FrelkSessionWindow";

struct CEndingHoldLimits
{
    // How long a running update goes on before the program is made to stop.
    std::chrono::milliseconds Hold{3500};
    // How long the program then has to write its last line and end, before Windows' limit.
    std::chrono::milliseconds Final{1000};
};

enum class EHeld
{
    // The limits passed; Windows ends the program now if it has not ended.
    LimitsPassed,
    // Stop was called: the program is ending by itself.
    Stopped,
};

class CEndingHold
{
public:
    // deliver passes a signal on to the program (it must not block); updating tells whether an
    // update runs now. stopEvent: a manual-reset event handle that, once set, ends every wait.
    CEndingHold(std::function<void(int signal)> deliver, std::function<bool()> updating, void* stopEvent,
                CEndingHoldLimits limits);

    EHeld Run(int signal);

private:
    // True when the stop event was set within the time.
    bool Stopped(std::chrono::milliseconds within) const;

    std::function<void(int)> m_deliver;
    std::function<bool()> m_updating;
    void* m_stopEvent;
    CEndingHoldLimits m_limits;
};

// Whether an update runs: the sleep inhibitor marks it (it is held exactly while one runs), the
// session window and the console handler read it. Any thread.
void SetUpdateRunning(bool running);
bool IsUpdateRunning();

// The limits every hold of this process uses; tests shorten them. Main thread, before the signal
// watcher starts.
void SetHoldLimits(CEndingHoldLimits limits);
CEndingHoldLimits HoldLimits();

} // namespace SessionEnd
