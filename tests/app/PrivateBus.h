// A message bus of the test's own: a dbus-daemon child process that is stopped again on
// destruction. Unlike GLib's GTestDBus it leaves the process environment (DISPLAY and the
// session bus address) alone, which GUI tests need.
#pragma once

#include <string>
#include <sys/types.h>

class CPrivateBus
{
public:
    CPrivateBus();
    ~CPrivateBus();
    CPrivateBus(const CPrivateBus&) = delete;
    CPrivateBus& operator=(const CPrivateBus&) = delete;

    const std::string& Address() const { return m_address; }

private:
    void Stop();

    std::string m_configFile;
    pid_t m_daemon = -1;
    int m_output = -1;
    std::string m_address;
};
