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

bool AskOverSessionBus(const std::string& id, const std::vector<pid_t>& pids, const Report&) {
    std::string call = "bus " + id;
    for (pid_t pid : pids) {
        call += " " + std::to_string(pid);
    }
    fake_pexor::Log(call);
    return gDelivered;
}
