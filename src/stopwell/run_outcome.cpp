/*
 * Turns a run's outcome into an exit status; without exitStatus the outcome is not looked at and
 * the status is 0.
 */
#include "stopwell/run_outcome.hpp"

int ExitStatus(const Argument& argument, RunOutcome outcome) {
    if (!argument.exitStatus) {
        return 0;
    }
    switch (outcome) {
        case RunOutcome::kClosed:
            return 0;
        case RunOutcome::kForced:
            return 3;
        case RunOutcome::kStillRunning:
            return 4;
        case RunOutcome::kNoneRunning:
            return 5;
    }
    return 0;
}
