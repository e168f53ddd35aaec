#ifndef STOPWELL_SRC_STOPWELL_ARGUMENT_HPP
#define STOPWELL_SRC_STOPWELL_ARGUMENT_HPP

#include <cstdint>
#include <string>

// The run's settings, filled from the command line by ParseArgument. package, target and
// timeoutMs are written, and read, only when hasPackage is true.
struct Argument {
    std::string processName;     // processes to end, compared byte for byte with their names
    bool hasPackage = false;     // the package option was given: close gracefully first
    std::string package;         // bridge identifier of the application
    std::string target;          // bridge target that receives the close request
    uint32_t timeoutMs = 30000;  // how long the graceful close waits for the processes to go
    bool skipKill = false;       // the skip-kill option was given: no SIGKILL afterwards
};

// Fills `argument` from the command line. False, leaving `argument` as it was, when the
// command line holds no positional argument and so no process name.
//
// Options, each with one or two leading dashes: package (p), skip-kill (s), and with package
// only target (t, default "ApplicationMain") and timeout (k, seconds, default 30). A timeout
// that is not entirely a number gives 0; the milliseconds are truncated toward zero and held
// to 0..4294967295 (not a number gives 0).
bool ParseArgument(Argument& argument, int argc, char** argv);

#endif  // STOPWELL_SRC_STOPWELL_ARGUMENT_HPP
