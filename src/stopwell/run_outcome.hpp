#ifndef STOPWELL_SRC_STOPWELL_RUN_OUTCOME_HPP
#define STOPWELL_SRC_STOPWELL_RUN_OUTCOME_HPP

#include "stopwell/argument.hpp"

// How a run ended, as --exit-status tells it.
enum class RunOutcome {
    kClosed,        // every process ended before the force stage
    kForced,        // the force stage had to SIGKILL something
    kStillRunning,  // something runs on: -s, or a process could not be signalled
    kNoneRunning,   // no process of the name was running
};

// The exit status for `outcome`: with `argument.exitStatus` 0, 3, 4 and 5 in the order above;
// without it 0, whatever happened.
int ExitStatus(const Argument& argument, RunOutcome outcome);

#endif  // STOPWELL_SRC_STOPWELL_RUN_OUTCOME_HPP
