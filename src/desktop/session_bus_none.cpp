// A build without sd-bus: the session bus is never reached.
#include "desktop/session_bus.hpp"

namespace desktop {

bool SessionBusBuilt() {
    return false;
}

QuitAnswer AskApplicationToQuit(const std::string&, const std::string&,
                                const std::function<bool(pid_t)>&, std::chrono::milliseconds) {
    return QuitAnswer{};
}

}  // namespace desktop
