// A message bus address whose socket takes every connection and never says a word: what a hung
// system bus looks like to a client. It counts the connections it took.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class CSilentBus
{
public:
    CSilentBus();
    ~CSilentBus();
    CSilentBus(const CSilentBus&) = delete;
    CSilentBus& operator=(const CSilentBus&) = delete;

    // A D-Bus address ("unix:path=...").
    std::string Address() const { return "unix:path=" + m_path; }
    int Connections() const { return m_connections.load(); }

private:
    void Serve();

    std::string m_directory;
    std::string m_path;
    int m_listener = -1;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread; // last: starts once everything above exists
};
