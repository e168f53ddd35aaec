#include "stopwell/graceful_close.hpp"

#include <functional>

#include "plinth/clock.hpp"
#include "stopwell/ask_bus.hpp"
#include "stopwell/bridge_request.hpp"
#include "stopwell/close_request.hpp"
#include "stopwell/held_processes.hpp"
#include "stopwell/process_table.hpp"
#include "stopwell/process_watch.hpp"
#include "stopwell/signal_request.hpp"
#include "stopwell/window_request.hpp"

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
    AskWindowsToClose,
    SendCloseSignal,
};

// The longest sleep between two looks at the process table: a process of the name that starts
// during the wait has no descriptor to wake the wait, and is seen at the next look.
constexpr int kCheckIntervalMs = 1000;
// How often the ways that ask again during the wait do so.
constexpr uint32_t kAskAgainMs = 1000;

// The ids the wait waits for: the processes of the name and, with --tree, every process below
// them, seen now or held since an earlier look.
std::vector<pid_t> StillRunning(const Argument& argument, HeldProcesses& held) {
    const ProcessFamily family = ListFamily(argument.processName, argument.tree);
    held.hold(family.descendants);
    std::vector<pid_t> pids;
    for (const ListedProcess& process : family.named) {
        pids.push_back(process.pid);
    }
    const std::vector<pid_t> below = held.running();
    pids.insert(pids.end(), below.begin(), below.end());
    return pids;
}

// Waits until none of the processes is left or `timeoutMs` has passed, sleeping until one of
// them ends, and at most a second, between two looks at the process table. The time is checked
// first, so once it is up the process table is not asked again. At each look that finds
// processes left, `eachLook` is told the time waited so far.
void WaitUntilNoneLeft(const Argument& argument, HeldProcesses& held, const Report& report,
                       const std::function<void(uint32_t elapsedMs)>& eachLook) {
    ProcessWatch watch;
    Clock start;
    start.update();
    for (;;) {
        Clock now;
        now.update();
        const auto elapsedMs =
            static_cast<uint32_t>((now.ticks - start.ticks) / Clock::kTicksPerMillisecond);
        if (elapsedMs >= argument.timeoutMs) {
            report.line("waited " + std::to_string(elapsedMs) + " ms: the timeout has passed");
            return;
        }
        const std::vector<pid_t> pids = StillRunning(argument, held);
        if (pids.empty()) {
            report.line("waited " + std::to_string(elapsedMs) + " ms: no process named " +
                        argument.processName + (argument.tree ? " nor below it" : "") + " is left");
            return;
        }
        eachLook(elapsedMs);
        if (!watch.watchExactly(pids)) {
            watch.sleepUntilOneEnds(kCheckIntervalMs);
        }
    }
}

}  // namespace

void CloseGracefully(const Argument& argument, HeldProcesses& held, const Report& report) {
    const ProcessFamily family = ListFamily(argument.processName, argument.tree);
    held.hold(family.descendants);
    bool asked = false;
    std::vector<std::function<std::vector<std::string>()>> askAgain;
    for (const CloseRequest request : kCloseRequests) {
        const CloseRequestResult result = request(argument, family.named);
        for (const std::string& line : result.lines) {
            report.line(line);
        }
        asked = asked || result.asked;
        if (result.askAgain) {
            askAgain.push_back(result.askAgain);
        }
    }
    if (!asked) {
        return;
    }
    uint32_t lastAskMs = 0;
    WaitUntilNoneLeft(argument, held, report, [&](uint32_t elapsedMs) {
        if (elapsedMs - lastAskMs < kAskAgainMs) {
            return;
        }
        lastAskMs = elapsedMs;
        for (const auto& again : askAgain) {
            for (const std::string& line : again()) {
                report.line(line);
            }
        }
    });
}
