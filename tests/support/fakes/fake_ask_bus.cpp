/*
 * Logs each session bus request as text and reports the outcome last set through Answer(). Log and
 * outcome are globals that outlast a single test, so Reset() restores the starting state.
 */
#include "support/fakes/fake_ask_bus.hpp"

#include "stopwell/ask_bus.hpp"

namespace {

bool gDelivered = false;
FakeLog gLog;

}  // namespace

namespace fake_ask_bus {

void Reset() {
    gDelivered = false;
    gLog.clear();
}

void Answer(bool delivered) {
    gDelivered = delivered;
}

const FakeLog& Log() {
    return gLog;
}

}  // namespace fake_ask_bus

CloseRequestResult AskOverSessionBus(const Argument& argument,
                                     const std::vector<NamedProcess>& processes) {
    // Package "app" with pids 7 and 9 gives "bus app 7 9".
    std::string call = "bus " + argument.package;
    for (const NamedProcess& process : processes) {
        call += " " + std::to_string(process.pid);
    }
    gLog.add(call);
    CloseRequestResult result;
    result.asked = gDelivered;
    return result;
}
