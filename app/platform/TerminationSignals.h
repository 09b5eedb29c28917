// The signal numbers of the requests to end the program (SIGHUP, SIGINT, SIGTERM). Windows has no
// SIGHUP: there the console's close event stands for it, as the terminal going away does here.
#pragma once

#include <csignal>

#if defined(_WIN32) && !defined(SIGHUP)
#define SIGHUP 1
#endif
