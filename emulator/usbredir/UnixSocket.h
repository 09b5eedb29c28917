// A listening unix stream socket at a path, for a peer such as QEMU to connect to.
#pragma once

#include <string>

namespace Frelk::Emulator::Usbredir
{

// The socket (non-blocking, close-on-exec), or -1 with the reason in error. The path must not
// exist yet; the caller removes it when done.
int ListenOnUnixSocket(const std::string& path, std::string& error);

} // namespace Frelk::Emulator::Usbredir
