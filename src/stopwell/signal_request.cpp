/*
 * Signals the listed processes through SignalProcesses and reports its notes first, then one line
 * with the signal and the ids it reached.
 */
#include "stopwell/signal_request.hpp"

#include "stopwell/process_table.hpp"
#include "stopwell/signal_name.hpp"

CloseRequestResult SendCloseSignal(const Argument& argument,
                                   const std::vector<NamedProcess>& processes) {
    CloseRequestResult result;
    if (!argument.hasSignal) {
        return result;
    }
    std::vector<pid_t> pids;
    for (const NamedProcess& process : processes) {
        pids.push_back(process.pid);
    }
    SignalResult signalled = SignalProcesses(pids, argument.processName, argument.signal);
    // Set even when no process was signalled: the last line then reads "sent SIGTERM to none".
    result.asked = true;
    result.lines = std::move(signalled.notes);
    result.lines.push_back("sent " + SignalName(argument.signal) + " to " +
                           PidList(signalled.sent));
    return result;
}
