#include "stopwell/bridge_request.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>

#include "stopwell/process_owner.hpp"
#include "stopwell/system.hpp"
#include "vantle/application.hpp"
#include "velum/value.hpp"

namespace {

constexpr const char* kClientName = "stopwell";
constexpr const char* kBridgeServiceDomain = STOPWELL_BRIDGE_SERVICE_DOMAIN;

std::string CloseRequestPath() {
    return std::string("/") + kBridgeServiceDomain + "/Application";
}

// A user as a report line names it: "alice (1000)", or the uid alone without an account.
std::string UserName(uid_t uid) {
    const passwd* account = getpwuid(uid);
    const std::string id = std::to_string(uid);
    return account != nullptr ? std::string(account->pw_name) + " (" + id + ")" : id;
}

// The report line for a connection that could not be opened; `error` is the errno the library
// gave, which tells a missing application (ENOENT) from one refused or not trusted.
std::string NothingServes(const Argument& argument, const std::string& whose, int error) {
    return "nothing serves " + argument.package + whose + " (" + os::ErrorName(error) + ")";
}

// Sends the close request over an open connection and closes it; the report line.
std::string Ask(vantle::Application& application, const Argument& argument,
                const std::string& whose) {
    velum::Value params;
    params["method"] = "DELETE";
    const velum::Value payload;
    const vantle::BridgeResponse response =
        application.bridgeCross(argument.target, CloseRequestPath(), params, payload);
    application.disconnect();
    return "asked " + argument.package + whose + " to close: " +
           (response.received ? "reply status " + std::to_string(response.status)
                              : std::string("no reply"));
}

// The users other than root who own the processes of the name, each once.
std::set<uid_t> OtherOwners(const std::vector<NamedProcess>& processes) {
    std::set<uid_t> owners;
    for (const NamedProcess& process : processes) {
        const std::optional<ProcessOwner> owner = ReadProcessOwner(process.pid);
        if (owner && owner->uid != 0) {
            owners.insert(owner->uid);
        }
    }
    return owners;
}

}  // namespace

CloseRequestResult AskOverBridge(const Argument& argument,
                                 const std::vector<NamedProcess>& processes) {
    CloseRequestResult result;
    if (!argument.hasPackage) {
        return result;
    }
    vantle::Application application;
    if (application.connect(argument.package, kClientName)) {
        result.asked = true;
        result.lines.push_back(Ask(application, argument, ""));
        return result;
    }
    const int ownError = errno;  // read at once, before anything else can set it
    // Root without an application of its own: the application of each user who runs a process
    // of the name, found where that user keeps it, and no one else's.
    const std::set<uid_t> owners = geteuid() == 0 ? OtherOwners(processes) : std::set<uid_t>();
    if (owners.empty()) {
        result.lines.push_back(NothingServes(argument, "", ownError));
        return result;
    }
    for (const uid_t uid : owners) {
        const std::string whose = " of user " + UserName(uid);
        if (application.connectToUser(argument.package, kClientName, uid)) {
            result.asked = true;
            result.lines.push_back(Ask(application, argument, whose));
        } else {
            result.lines.push_back(NothingServes(argument, whose, errno));
        }
    }
    return result;
}
