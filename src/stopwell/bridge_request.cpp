#include "stopwell/bridge_request.hpp"

#include "vantle/application.hpp"
#include "velum/value.hpp"

namespace {

constexpr const char* kClientName = "stopwell";
constexpr const char* kBridgeServiceDomain = STOPWELL_BRIDGE_SERVICE_DOMAIN;

std::string CloseRequestPath() {
    return std::string("/") + kBridgeServiceDomain + "/Application";
}

}  // namespace

CloseRequestResult AskOverBridge(const Argument& argument, const std::vector<NamedProcess>&) {
    CloseRequestResult result;
    if (!argument.hasPackage) {
        return result;
    }
    vantle::Application application;
    if (!application.connect(argument.package, kClientName)) {
        result.lines.push_back("nothing serves " + argument.package);
        return result;
    }
    velum::Value params;
    params["method"] = "DELETE";
    const velum::Value payload;
    const vantle::BridgeResponse response =
        application.bridgeCross(argument.target, CloseRequestPath(), params, payload);
    application.disconnect();
    result.asked = true;
    result.lines.push_back("asked " + argument.package + " to close: " +
                           (response.received ? "reply status " + std::to_string(response.status)
                                              : std::string("no reply")));
    return result;
}
