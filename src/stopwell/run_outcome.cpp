#include "stopwell/run_outcome.hpp"

int ExitStatus(const Argument& argument, RunOutcome outcome) {
    if (!argument.exitStatus) {
        return 0;
    }
    switch (outcome) {
        case RunOutcome::closed:
            return 0;
        case RunOutcome::forced:
            return 3;
        case RunOutcome::stillRunning:
            return 4;
        case RunOutcome::noneRunning:
            return 5;
    }
    return 0;
}
