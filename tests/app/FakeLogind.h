// A stand-in for systemd-logind on a private message bus: it answers Inhibit with the write end
// of a pipe, as logind does, and can tell whether the caller still holds that end open. A silent
// one takes every call and never answers, as a hung logind does.
#pragma once

#include "tests/app/PrivateBus.h"

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

class CFakeLogind
{
public:
    struct CInhibitCall
    {
        std::string What;
        std::string Who;
        std::string Why;
        std::string Mode;
    };

    enum class EAnswers
    {
        Always,
        Never,
    };

    // Starts a private bus and serves logind's Inhibit on it from a thread of its own.
    explicit CFakeLogind(EAnswers answers = EAnswers::Always);
    ~CFakeLogind();
    CFakeLogind(const CFakeLogind&) = delete;
    CFakeLogind& operator=(const CFakeLogind&) = delete;

    const std::string& BusAddress() const { return m_bus.Address(); }
    std::vector<CInhibitCall> Calls() const;
    // Locks handed out whose write end is still open somewhere.
    int HeldLocks() const;
    // Waits until no handed-out lock is held any more (the bus may release its own copies late).
    bool WaitUntilAllReleased(std::chrono::milliseconds limit) const;

private:
    void Serve(std::promise<bool>& ready);
    void Quit();
    GDBusConnection* Publish();
    void OnInhibit(GVariant* parameters, GDBusMethodInvocation* invocation);
    static void HandleMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                 GVariant* parameters, GDBusMethodInvocation* invocation, void* self);

    const EAnswers m_answers;
    CPrivateBus m_bus;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    // Guarded by m_mutex: what was asked, and the read ends of the handed-out pipes.
    std::vector<CInhibitCall> m_calls;
    std::vector<int> m_readEnds;
    // Service thread only: the calls a silent logind holds unanswered until it ends.
    std::vector<GDBusMethodInvocation*> m_unanswered;
};
