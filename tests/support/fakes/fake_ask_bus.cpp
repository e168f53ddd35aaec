#include "support/fakes/fake_ask_bus.hpp"

#include "stopwell/ask_bus.hpp"
#include "support/fakes/fake_pexor.hpp"

namespace {

bool gDelivered = false;

}  // namespace

namespace fake_ask_bus {

void Answer(bool delivered) {
    gDelivered = delivered;
}

}  // namespace fake_ask_bus

CloseRequestResult AskOverSessionBus(const Argument& argument,
                                     const std::vector<NamedProcess>& processes) {
    std::string call = "bus " + argument.package;
    for (const NamedProcess& process : processes) {
        call += " " + std::to_string(process.pid);
    }
    fake_pexor::Log(call);
    CloseRequestResult result;
    result.asked = gDelivered;
    return result;
}
