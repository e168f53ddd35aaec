#include "stopwell/graceful_close.hpp"

#include "plinth/clock.hpp"
#include "stopwell/ask_bus.hpp"
#include "stopwell/bridge_request.hpp"
#include "stopwell/close_request.hpp"
#include "stopwell/process_table.hpp"
#include "stopwell/process_watch.hpp"
#include "stopwell/signal_request.hpp"

namespace {

// The application's own request: over the bridge, and when nothing serves the identifier there,
// on the application's session bus, where desktop applications listen.
CloseRequestResult AskApplication(const Argument& argument,
                                  const std::vector<NamedProcess>& processes) {
    CloseRequestResult result = AskOverBridge(argument, processes);
    if (argument.hasPackage && !result.asked) {
        CloseRequestResult bus = AskOverSessionBus(argument, processes);
        result.lines.insert(result.lines.end(), bus.lines.begin(), bus.lines.end());
        result.asked = bus.asked;
    }
    return result;
}

// The ways of asking, in the order they ask: the application's own request first, so that a
// signal, which many applications take as "stop now", reaches only one that did not listen.
constexpr CloseRequest kCloseRequests[] = {
    AskApplication,
    SendCloseSignal,
};

// The longest sleep between two looks at the process table: a process of the name that starts
// during the wait has no descriptor to wake the wait, and is seen at the next look.
constexpr int kCheckIntervalMs = 1000;

std::vector<NamedProcess> NamedProcesses(const std::string& name) {
    std::vector<NamedProcess> processes;
    for (const pid_t pid : ProcessIds(name)) {
        processes.push_back(NamedProcess{pid});
    }
    return processes;
}

// Waits until no process carries the name or `timeoutMs` has passed, sleeping until one of the
// processes ends, and at most a second, between two looks at the process table. The time is
// checked first, so once it is up the process table is not asked again.
void WaitForExit(const std::string& processName, uint32_t timeoutMs, const Report& report) {
    ProcessWatch watch;
    Clock start;
    start.update();
    for (;;) {
        Clock now;
        now.update();
        const auto elapsedMs =
            static_cast<uint32_t>((now.ticks - start.ticks) / Clock::kTicksPerMillisecond);
        if (elapsedMs >= timeoutMs) {
            report.line("waited " + std::to_string(elapsedMs) + " ms: the timeout has passed");
            return;
        }
        const std::vector<pid_t> pids = ProcessIds(processName);
        if (pids.empty()) {
            report.line("waited " + std::to_string(elapsedMs) + " ms: no process named " +
                        processName + " is left");
            return;
        }
        if (!watch.follow(pids)) {
            watch.waitForExit(kCheckIntervalMs);
        }
    }
}

}  // namespace

void CloseGracefully(const Argument& argument, const Report& report) {
    const std::vector<NamedProcess> processes = NamedProcesses(argument.processName);
    bool asked = false;
    for (const CloseRequest request : kCloseRequests) {
        const CloseRequestResult result = request(argument, processes);
        for (const std::string& line : result.lines) {
            report.line(line);
        }
        asked = asked || result.asked;
    }
    if (asked) {
        WaitForExit(argument.processName, argument.timeoutMs, report);
    }
}
