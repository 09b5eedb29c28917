// Holds back the signals that end a process (SIGINT, SIGTERM, SIGHUP) while the installer runs, so
// that its private directory is removed before the process ends. While an object lives, such a
// signal is recorded and wakes WaitDescriptor(); when the object goes, the previous handling comes
// back and the first recorded signal is raised again, so the process ends (or its own handler
// runs) as it would have. One object at a time; created and destroyed on the GUI thread. The
// handler itself may run on any thread: it only writes one byte to a pipe.
#pragma once

namespace DriverTools
{

class CEndingSignals
{
public:
    CEndingSignals();
    ~CEndingSignals();
    CEndingSignals(const CEndingSignals&) = delete;
    CEndingSignals& operator=(const CEndingSignals&) = delete;

    // Readable once one of the signals arrived; -1 when the pipe could not be made (the signals
    // then keep their previous handling).
    int WaitDescriptor() const;
    // The first signal that arrived, 0 for none.
    int Received() const;
};

} // namespace DriverTools
