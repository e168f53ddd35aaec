#include "stopwell/signal_request.hpp"

#include "stopwell/process_table.hpp"
#include "stopwell/signal_name.hpp"

namespace {

std::vector<pid_t> Ids(const std::vector<NamedProcess>& processes) {
    std::vector<pid_t> pids;
    for (const NamedProcess& process : processes) {
        pids.push_back(process.pid);
    }
    return pids;
}

// The whole tree of each top: its group, or the top and what runs below it.
SignalResult SignalTrees(const Argument& argument, const std::vector<NamedProcess>& tops) {
    const ProcessFamily family = ListFamily(argument.processName, true);
    SignalResult result;
    for (const NamedProcess& top : tops) {
        SignalResult group = SignalGroupOf(top.pid, argument.processName, argument.signal);
        const bool groupTried = !group.sent.empty() || !group.refused.empty();
        result.add(group);
        if (!groupTried) {
            result.add(SignalProcesses({top.pid}, argument.processName, argument.signal));
            result.add(SignalListed(Below(family, top.pid), argument.signal));
        }
    }
    return result;
}

}  // namespace

CloseRequestResult SendCloseSignal(const Argument& argument,
                                   const std::vector<NamedProcess>& processes) {
    CloseRequestResult result;
    if (!argument.hasSignal) {
        return result;
    }
    const SignalResult signalled =
        argument.tree ? SignalTrees(argument, Tops(processes))
        : argument.signalAll
            ? SignalProcesses(Ids(processes), argument.processName, argument.signal)
            : SignalProcesses(Ids(Tops(processes)), argument.processName, argument.signal);
    result.asked = true;
    result.lines = signalled.notes;
    result.lines.push_back("sent " + SignalName(argument.signal) + " to " +
                           PidList(signalled.sent));
    return result;
}
