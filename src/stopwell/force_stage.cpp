#include "stopwell/force_stage.hpp"

#include <signal.h>

#include "stopwell/process_table.hpp"

RunOutcome CloseByForce(const Argument& argument, HeldProcesses& held, const Report& report) {
    // The processes below are held before those of the name end and leave them to new parents.
    if (argument.tree) {
        held.hold(ListFamily(argument.processName, true).descendants);
    }
    if (argument.skipKill) {
        const bool left = !ProcessIds(argument.processName).empty() || !held.running().empty();
        return left ? RunOutcome::kStillRunning : RunOutcome::kClosed;
    }
    SignalResult result =
        SignalProcesses(ProcessIds(argument.processName), argument.processName, SIGKILL);
    result.add(held.signal(SIGKILL));
    ReportSignals(result, SIGKILL, report);
    if (!result.refused.empty()) {
        return RunOutcome::kStillRunning;
    }
    return result.sent.empty() ? RunOutcome::kClosed : RunOutcome::kForced;
}
