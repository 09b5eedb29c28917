#include "external/drivertools/linux/EndingSignals.h"

#include <array>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace DriverTools
{

namespace
{

constexpr std::array<int, 3> EndingSignalNumbers = {SIGINT, SIGTERM, SIGHUP};

// Process-wide, as signal dispositions are; written by the GUI thread before the handlers exist.
int wakeRead = -1;
int wakeWrite = -1;
std::atomic<int> firstSignal{0};
std::array<struct sigaction, EndingSignalNumbers.size()> previousActions{};
sigset_t previousMask;

// Runs on whichever thread the signal lands; only async-signal-safe calls.
void RecordSignal(int signal)
{
    int none = 0;
    firstSignal.compare_exchange_strong(none, signal);
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite, &byte, 1);
}

} // namespace

CEndingSignals::CEndingSignals()
{
    firstSignal = 0;
    int descriptors[2];
    if (::pipe2(descriptors, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        return;
    }
    wakeRead = descriptors[0];
    wakeWrite = descriptors[1];
    struct sigaction action = {};
    action.sa_handler = RecordSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t endingSignals;
    sigemptyset(&endingSignals);
    for (std::size_t i = 0; i < EndingSignalNumbers.size(); ++i)
    {
        ::sigaction(EndingSignalNumbers[i], &action, &previousActions[i]);
        sigaddset(&endingSignals, EndingSignalNumbers[i]);
    }
    // A program that blocks these signals to take them elsewhere lets this thread have them while
    // the installer runs: a process-wide signal goes to the main thread first when it takes it.
    pthread_sigmask(SIG_UNBLOCK, &endingSignals, &previousMask);
}

CEndingSignals::~CEndingSignals()
{
    if (wakeRead < 0)
    {
        return;
    }
    for (std::size_t i = 0; i < EndingSignalNumbers.size(); ++i)
    {
        ::sigaction(EndingSignalNumbers[i], &previousActions[i], nullptr);
    }
    ::close(wakeRead);
    ::close(wakeWrite);
    wakeRead = wakeWrite = -1;
    if (const int signal = firstSignal.exchange(0); signal != 0)
    {
        ::raise(signal);
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

int CEndingSignals::WaitDescriptor() const
{
    return wakeRead;
}

int CEndingSignals::Received() const
{
    return firstSignal;
}

} // namespace DriverTools
