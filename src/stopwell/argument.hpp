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
    int signal = 0;              // the signal it names
    bool signalAll = false;      // the signal goes to every process of the name, not the tops
    bool tree = false;           // the processes below those of the name belong to them
    bool exitStatus = false;     // the exit status tells the outcome
    bool closeWindows = false;   // ask the processes' windows to close (WM_DELETE_WINDOW)
    bool verbose = false;        // say on standard error what is done, step by step
};

// What main is to do after reading the command line.
struct CommandLineVerdict {
    bool run = false;    // the record is filled: go on with the run
    int status = 0;      // otherwise the exit status: 0 (usage or version), 1 (no process
                         // name), 2 (an option or value it cannot act on)
    std::string output;  // for standard output: the usage text or the version
    std::string error;   // for standard error: one line, without "stopwell: "; may be empty
};

// Fills `argument` from the command line, or says why there is no run. Options, each with one
// or two leading dashes, are those of the option table in argument.cpp; anything else that
// begins with a dash is refused (status 2, with a hint for "--name=value" and for short options
// run together), and so is a signal option without a value or with one that names no signal,
// and --signal-all without a signal option.
// -h/--help and --version answer with a text (status 0); no positional argument, so no process
// name, gives status 1 without a message, leaving `argument` as it was.
//
// A timeout that is not entirely a number gives 0; the milliseconds are truncated toward zero
// and held to 0..4294967295 (not a number gives 0). target counts with package only, timeout
// with package, signal or close-windows.
CommandLineVerdict ParseArgument(Argument& argument, int argc, char** argv);

// The usage text that -h prints: one line per option of the option table.
std::string UsageText();

#endif  // STOPWELL_SRC_STOPWELL_ARGUMENT_HPP
