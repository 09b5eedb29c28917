/*
 * Runs a dbus-daemon child process as a bus for the test's own use, then stops it again. The
 * constructor writes a session-type bus configuration to a temporary file and starts the daemon in
 * the foreground with that file. It then reads the first line of the daemon's standard output as
 * the bus address. Stop is called from the destructor, and also from a constructor that got no
 * address. It terminates and reaps the daemon, closes the output pipe and deletes the
 * configuration file. A constructor that returns has a non-empty address, because an empty one
 * makes it throw.
 */
#include "tests/app/PrivateBus.h"

#include <glib.h>
#include <signal.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// A session bus listening on a new socket under /tmp whose default policy lets any client own any
// name, send to any destination and eavesdrop.
const char* const Config = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

std::string WriteConfig()
{
    gchar* path = nullptr;
    // g_file_open_tmp fills in the XXXXXX with a unique suffix and opens the file. Only the path
    // is kept, so the descriptor is closed and the contents are written by name.
    const int descriptor = g_file_open_tmp("frelk-test-bus-XXXXXX.conf", &path, nullptr);
    if (descriptor < 0)
    {
        throw std::runtime_error("cannot write the test bus configuration");
    }
    close(descriptor);
    // A length of -1 makes GLib write the string up to its terminating NUL.
    g_file_set_contents(path, Config, -1, nullptr);
    std::string result(path);
    // The GLib-allocated path is copied into the std::string before it is freed.
    g_free(path);
    return result;
}

// The daemon prints its address as one line once it listens.
std::string ReadLine(int descriptor)
{
    std::string line;
    char c = 0;
    // Stops at the newline, at end of file or on a read error. A daemon that exits before printing
    // therefore yields an empty string, which the constructor treats as failure.
    while (read(descriptor, &c, 1) == 1 && c != '\n')
    {
        line += c;
    }
    return line;
}

} // namespace

CPrivateBus::CPrivateBus() : m_configFile(WriteConfig())
{
    const std::string configArgument = "--config-file=" + m_configFile;
    // GLib takes a mutable, null-terminated argv, hence the casts. configArgument must stay alive
    // until the spawn call returns.
    gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>(configArgument.c_str()),
                     const_cast<gchar*>("--print-address"), const_cast<gchar*>("--nofork"), nullptr};
    // SEARCH_PATH finds dbus-daemon on PATH. DO_NOT_REAP_CHILD leaves the child for the waitpid in
    // Stop. With --nofork the spawned child is the daemon itself, so m_daemon is the process that
    // gets signalled.
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, flags, nullptr, nullptr, &m_daemon, nullptr,
                                  &m_output, nullptr, nullptr))
    {
        throw std::runtime_error("cannot start dbus-daemon");
    }
    // Blocks until the daemon writes its address line to the pipe in m_output.
    m_address = ReadLine(m_output);
    if (m_address.empty())
    {
        // Cleanup is done here because the destructor does not run for a constructor that throws.
        Stop();
        throw std::runtime_error("dbus-daemon did not report its address");
    }
}

CPrivateBus::~CPrivateBus()
{
    Stop();
}

void CPrivateBus::Stop()
{
    // The daemon is terminated and reaped before the pipe is closed and its configuration file
    // removed.
    kill(m_daemon, SIGTERM);
    waitpid(m_daemon, nullptr, 0);
    close(m_output);
    unlink(m_configFile.c_str());
}
