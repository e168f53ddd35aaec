#ifndef STOPWELL_SRC_STOPWELL_ARGUMENT_HPP
#define STOPWELL_SRC_STOPWELL_ARGUMENT_HPP

#include <cstdint>
#include <string>

// The run's settings, filled from the command line by ParseArgument. package and target are
// written, and read, only when hasPackage is true; timeoutMs when hasPackage, hasSignal or
// closeWindows is.
struct Argument {
    std::string processName;     // processes to end, compared byte for byte with their names
    bool hasPackage = false;     // the package option was given: close gracefully first
    std::string package;         // bridge identifier of the application
    std::string target;          // bridge target that receives the close request
    uint32_t timeoutMs = 30000;  // how long the graceful close waits for the processes to go
    bool skipKill = false;       // the skip-kill option was given: no SIGKILL afterwards
    bool hasSignal = false;      // the signal option was given: send it before the wait
    std::string signalText;      // the signal option's value, as given
    int signal = 0;              // the signal it names; 0 when it names none
    bool closeWindows = false;   // ask the processes' windows to close (WM_DELETE_WINDOW)
    bool verbose = false;        // say on standard error what is done, step by step
};

// Fills `argument` from the command line. False, leaving `argument` as it was, when the
// command line holds no positional argument and so no process name.
//
// Options, each with one or two leading dashes: package (p), skip-kill (s), verbose (v),
// signal and close-windows (no short names), with package only target (t, default "ApplicationMain"), and with
// package, signal or close-windows timeout (k, seconds, default 30). A timeout that is not entirely a number
// gives 0; the milliseconds are truncated toward zero and held to 0..4294967295 (not a number
// gives 0). A signal that names no signal leaves `signal` at 0; the caller decides what
// follows.
bool ParseArgument(Argument& argument, int argc, char** argv);

#endif  // STOPWELL_SRC_STOPWELL_ARGUMENT_HPP
