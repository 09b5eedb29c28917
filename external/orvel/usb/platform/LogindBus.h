// A private connection to the system bus (or to the bus at an address, for tests) through which
// systemd-logind is asked for inhibitor locks and heard announcing sleep, kept on a thread of its
// own so that no caller ever waits for the bus. Connecting and every call run asynchronously on
// that thread, each within the time limit; a bus that takes the connection and never completes
// it counts as silent, and nothing more is asked of it. The destructor cancels what is in flight
// and joins the thread within a bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

typedef struct _GAsyncResult GAsyncResult;
typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GObject GObject;
typedef struct _GVariant GVariant;

namespace Orvel::USB::Platform
{

class CLogindBus
{
public:
    enum class EState
    {
        Connecting,
        Connected,
        // No bus at the address, or the connection was refused.
        NoBus,
        // The bus took the connection and did not complete it within the limit.
        Silent,
    };

    // What logind made of a request for an inhibitor lock.
    enum class EAnswer
    {
        Granted,
        // An error reply: logind refused, is not on the bus, or the connection is gone.
        Refused,
        // No reply within the limit.
        NoAnswer,
    };

    struct CInhibitRequest
    {
        std::string What;
        std::string Who;
        std::string Why;
        std::string Mode;
    };

    struct CCallbacks
    {
        // Once, when the state leaves Connecting (just before State() says so); the connection
        // is usable from then on.
        std::function<void(EState)> Settled;
        // logind's PrepareForSleep: true before the system sleeps, false after it woke up.
        std::function<void(bool goingToSleep)> PrepareForSleep;
    };

    // fd: the lock, which logind keeps while the descriptor stays open (the receiver owns it);
    // -1 unless granted. reason: the bus's words for a refusal or a missing answer.
    using InhibitDone = std::function<void(int fd, EAnswer answer, const std::string& reason)>;

    static constexpr std::chrono::milliseconds DefaultLimit{1000};

    // Every callback runs on the bus thread, from Start on, never after the destructor has
    // returned.
    CLogindBus(std::string busAddress, std::chrono::milliseconds limit, CCallbacks callbacks);
    ~CLogindBus();
    CLogindBus(const CLogindBus&) = delete;
    CLogindBus& operator=(const CLogindBus&) = delete;

    // Starts the bus thread, which connects. Once.
    void Start();
    // Cancels what is in flight and joins the bus thread, within a bound; no callback runs after
    // it returns. The destructor does it too.
    void Stop();

    // Any thread: runs task on the bus thread (at once when called there).
    void Invoke(std::function<void()> task);
    // Any thread.
    EState State() const;
    // Any thread: blocks until the state has left Connecting, at most timeout; the state then.
    EState WaitUntilSettled(std::chrono::milliseconds timeout);

    // Bus thread: asks logind for an inhibitor lock. done runs later on the bus thread, once,
    // unless the bus is destroyed first; without a connection it runs at once with Refused.
    void Inhibit(const CInhibitRequest& request, InhibitDone done);

private:
    struct CPendingCall;

    void Run();
    void StartConnecting();
    void Settle(EState state, GDBusConnection* connection);
    void DrainPending();
    void StartClosing();
    static void OnClosed(GObject* source, GAsyncResult* result, void* self);
    static void OnConnected(GObject* source, GAsyncResult* result, void* self);
    static int OnConnectLimit(void* self);
    static void OnInhibitReply(GObject* source, GAsyncResult* result, void* call);
    static void OnSignal(GDBusConnection* connection, const char* sender, const char* path,
                         const char* interface, const char* signal, GVariant* parameters, void* self);

    const std::string m_busAddress;
    const std::chrono::milliseconds m_limit;
    const CCallbacks m_callbacks;
    GMainContext* m_context;
    GMainLoop* m_loop;
    // Cancelled when the bus thread ends: every operation in flight uses it.
    GCancellable* m_cancellable;

    mutable std::mutex m_lock;
    std::condition_variable m_stateChanged;
    EState m_state = EState::Connecting; // guarded by m_lock

    // Bus thread only.
    GDBusConnection* m_connection = nullptr;
    unsigned m_subscription = 0;
    unsigned m_connectLimit = 0;
    // Asynchronous operations whose callback has yet to run.
    int m_pending = 0;

    std::thread m_thread;
};

} // namespace Orvel::USB::Platform
