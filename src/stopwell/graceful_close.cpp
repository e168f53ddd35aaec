#include "stopwell/graceful_close.hpp"

#include <unistd.h>  // usleep

#include "plinth/clock.hpp"
#include "stopwell/process_table.hpp"
#include "vantle/application.hpp"
#include "velum/value.hpp"

namespace {

constexpr const char* kClientName = "stopwell";
constexpr const char* kBridgeServiceDomain = STOPWELL_BRIDGE_SERVICE_DOMAIN;
constexpr useconds_t kPollInterval = 1000000;

std::string CloseRequestPath() {
    return std::string("/") + kBridgeServiceDomain + "/Application";
}

// Polls once a second until no process carries the name or `timeoutMs` has passed. The time is
// checked first, so once it is up the process table is not asked again.
void WaitForExit(const std::string& processName, uint32_t timeoutMs) {
    Clock start;
    start.update();
    for (;;) {
        Clock now;
        now.update();
        const auto elapsedMs =
            static_cast<uint32_t>((now.ticks - start.ticks) / Clock::kTicksPerMillisecond);
        if (elapsedMs >= timeoutMs || !ProcessExists(processName)) {
            return;
        }
        usleep(kPollInterval);
    }
}

}  // namespace

void CloseGracefully(const Argument& argument) {
    vantle::Application application;
    if (!application.connect(argument.package, kClientName)) {
        return;
    }
    velum::Value params;
    params["method"] = "DELETE";
    const velum::Value payload;
    // Whatever the application answers, or whether it answers at all, the wait below decides.
    application.bridgeCross(argument.target, CloseRequestPath(), params, payload);
    application.disconnect();
    WaitForExit(argument.processName, argument.timeoutMs);
}
