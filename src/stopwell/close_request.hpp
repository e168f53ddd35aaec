#ifndef STOPWELL_SRC_STOPWELL_CLOSE_REQUEST_HPP
#define STOPWELL_SRC_STOPWELL_CLOSE_REQUEST_HPP

#include <sys/types.h>

#include <string>
#include <vector>

#include "stopwell/argument.hpp"

// The shape that every way of asking an application to close shares (the bridge request, the
// stop signal): given the run's settings and the processes of the name, it asks, or finds that
// it has nothing to do, and says what happened. The graceful close stage runs the ways in
// order, then waits once when any of them asked. A way prints nothing itself.

// One process of the name, as the snapshot listed it when the stage began.
struct NamedProcess {
    pid_t pid;
};

// What one way of asking did.
struct CloseRequestResult {
    bool asked = false;              // a request went out: the stage is to wait for its effect
    std::vector<std::string> lines;  // what happened, one report line each (for -v)
};

using CloseRequest = CloseRequestResult (*)(const Argument& argument,
                                            const std::vector<NamedProcess>& processes);

#endif  // STOPWELL_SRC_STOPWELL_CLOSE_REQUEST_HPP
