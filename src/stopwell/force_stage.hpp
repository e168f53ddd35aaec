#ifndef STOPWELL_SRC_STOPWELL_FORCE_STAGE_HPP
#define STOPWELL_SRC_STOPWELL_FORCE_STAGE_HPP

#include "stopwell/argument.hpp"
#include "stopwell/held_processes.hpp"
#include "stopwell/report.hpp"
#include "stopwell/run_outcome.hpp"

// The force stage: SIGKILL to every process named `argument.processName` and, with
// `argument.tree`, to every process below them and every process in `held`. With skipKill it
// signals nothing and only looks whether anything is left. Says what it does on `report`.
// The outcome is closed when nothing was left to kill, forced when something was killed, and
// stillRunning when something runs on (skipKill, or a process could not be signalled).
RunOutcome CloseByForce(const Argument& argument, HeldProcesses& held,
                        const Report& report = Report());

#endif  // STOPWELL_SRC_STOPWELL_FORCE_STAGE_HPP
