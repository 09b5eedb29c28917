// frelk-usbredir-instrument: serves one emulated instrument (OS v0.98 build 500) on a unix socket
// for a QEMU guest's usb-redir device, until SIGINT or SIGTERM. For trying the guest by hand
// (tools/kernel-usb/guest.sh boot); the tests host the instrument in their own process.
#include "emulator/usbredir/UsbredirServer.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

int Usage()
{
    std::fprintf(stderr, "usage: frelk-usbredir-instrument --socket=PATH [--audio]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Frelk::Emulator::Usbredir::CUsbredirOptions options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument.rfind("--socket=", 0) == 0)
        {
            options.SocketPath = argument.substr(std::strlen("--socket="));
        }
        else if (argument == "--audio")
        {
            options.OfferAudio = true;
        }
        else
        {
            return Usage();
        }
    }
    if (options.SocketPath.empty())
    {
        return Usage();
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr); // before the server's threads start
    std::string error;
    auto server = Frelk::Emulator::Usbredir::CUsbredirServer::Start(options, {}, true, error);
    if (!server)
    {
        std::fprintf(stderr, "frelk-usbredir-instrument: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "frelk-usbredir-instrument: listening on %s\n", options.SocketPath.c_str());
    int received = 0;
    sigwait(&stop, &received);
    return 0;
}
