#include "stopwell/graceful_close.hpp"

#include <functional>
#include <optional>

#include "plinth/clock.hpp"
#include "stopwell/ask_windows.hpp"
#include "stopwell/process_table.hpp"
#include "stopwell/process_watch.hpp"
#include "vantle/application.hpp"
#include "velum/value.hpp"

namespace {

constexpr const char* kClientName = "stopwell";
constexpr const char* kBridgeServiceDomain = STOPWELL_BRIDGE_SERVICE_DOMAIN;
// The longest sleep between two looks at the process table: a process of the name that starts
// during the wait has no descriptor to wake the wait, and is seen at the next look.
constexpr int kCheckIntervalMs = 1000;

std::string CloseRequestPath() {
    return std::string("/") + kBridgeServiceDomain + "/Application";
}

// Sends the close request to the application `argument.package`. False when nothing serves it.
bool AskToClose(const Argument& argument, const Report& report) {
    vantle::Application application;
    if (!application.connect(argument.package, kClientName)) {
        report.line("nothing serves " + argument.package);
        return false;
    }
    velum::Value params;
    params["method"] = "DELETE";
    const velum::Value payload;
    // Whatever the application answers, or whether it answers at all, the wait decides.
    const vantle::BridgeResponse response =
        application.bridgeCross(argument.target, CloseRequestPath(), params, payload);
    application.disconnect();
    report.line("asked " + argument.package + " to close: " +
                (response.received ? "reply status " + std::to_string(response.status)
                                   : std::string("no reply")));
    return true;
}

// Waits until no process carries the name or `timeoutMs` has passed, sleeping until one of the
// processes ends, and at most a second, between two looks at the process table. The time is
// checked first, so once it is up the process table is not asked again. `eachLook` runs after
// every look that finds processes left, with the time waited so far.
void WaitForExit(const std::string& processName, uint32_t timeoutMs, const Report& report,
                 const std::function<void(uint32_t elapsedMs)>& eachLook) {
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
        eachLook(elapsedMs);
        if (!watch.follow(pids)) {
            watch.waitForExit(kCheckIntervalMs);
        }
    }
}

}  // namespace

void CloseGracefully(const Argument& argument, const Report& report) {
    const bool asked = argument.hasPackage && AskToClose(argument, report);
    std::optional<WindowCloseRequest> windows;
    if (argument.closeWindows) {
        windows.emplace(ProcessIds(argument.processName), report);
    }
    if (argument.hasSignal) {
        SignalAllProcess(argument.processName, argument.signal, report);
    } else if (!asked && !(windows && windows->asked())) {
        return;
    }
    WaitForExit(argument.processName, argument.timeoutMs, report, [&](uint32_t elapsedMs) {
        if (windows) {
            windows->askAgain(elapsedMs, report);
        }
    });
}
