// The session bus through sd-bus.
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstring>  // strerrorname_np
#include <memory>

#include "desktop/session_bus.hpp"

namespace desktop {

namespace {

// This string is both the daemon's bus name and the name of its interface, so the calls below pass
// it twice.
constexpr const char* kBusService = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kApplicationInterface = "org.freedesktop.Application";
constexpr const char* kNameHasNoOwner = "org.freedesktop.DBus.Error.NameHasNoOwner";

struct BusRelease {
    // Flushing first sends messages still queued before the connection closes.
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageRelease {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusRelease>;
using Message = std::unique_ptr<sd_bus_message, MessageRelease>;

// An sd_bus_error that frees itself.
struct BusError {
    // sd-bus expects an error that is not yet set, so each call below gets a fresh BusError.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    BusError() = default;
    // A copy would share the strings inside the error and free them twice.
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&error); }
};

// Takes a positive errno value, so callers negate the sd-bus result. A number without a name
// becomes text such as "error 9999".
std::string ErrnoName(int error) {
    const char* name = strerrorname_np(error);
    return name != nullptr ? name : "error " + std::to_string(error);
}

// The answer for a failed call: an error reply carries its name; anything else (the connection
// refused, authentication failed, the bus went away) means no usable bus.
QuitAnswer Failure(const BusError& error, int result, QuitAnswer::Outcome replyOutcome) {
    QuitAnswer answer;
    if (sd_bus_error_is_set(&error.error)) {
        answer.outcome = replyOutcome;
        answer.detail = error.error.name;
    } else {
        answer.outcome = QuitAnswer::Outcome::kNoBus;
        answer.detail = ErrnoName(-result);
    }
    return answer;
}

// Returns null on failure, with the negative sd-bus code left in `result`. The deadline becomes
// the connection's default for method calls, which the two lookups in AskApplicationToQuit rely
// on, as they pass none of their own.
Bus Connect(const std::string& address, std::chrono::microseconds deadline, int& result) {
    sd_bus* raw = nullptr;
    result = sd_bus_new(&raw);
    // Ownership is taken before any check, so every early return below releases the connection.
    Bus bus(raw);
    if (result < 0) {
        return nullptr;
    }
    // The settings have to come before sd_bus_start, as sd-bus rejects them on a started
    // connection. The chain stops at the first failure, with that step's code in `result`.
    if ((result = sd_bus_set_address(raw, address.c_str())) < 0 ||
        (result = sd_bus_set_bus_client(raw, 1)) < 0 ||
        (result = sd_bus_set_method_call_timeout(raw, static_cast<uint64_t>(deadline.count()))) <
            0 ||
        (result = sd_bus_start(raw)) < 0) {
        return nullptr;
    }
    return bus;
}

}  // namespace

bool SessionBusBuilt() {
    return true;
}

// Runs in three calls: the name's owner, that owner's process id, then the request itself. Each
// may use the full deadline, so with 2 seconds the calls alone can take about 6.
QuitAnswer AskApplicationToQuit(const std::string& address, const std::string& id,
                                const std::function<bool(pid_t)>& acceptOwner,
                                std::chrono::milliseconds deadline) {
    using Outcome = QuitAnswer::Outcome;
    if (!IsApplicationId(id)) {
        return QuitAnswer{Outcome::kInvalidId, 0, ""};
    }
    // Tested before connecting, so no entry of a mixed address is tried, not even its unix: ones.
    if (!IsLocalBusAddress(address)) {
        return QuitAnswer{Outcome::kNoBus, 0, "not a unix socket address"};
    }
    // sd-bus counts in microseconds: 2000 ms becomes 2000000.
    const auto deadlineUs = std::chrono::duration_cast<std::chrono::microseconds>(deadline);
    int result = 0;
    const Bus bus = Connect(address, deadlineUs, result);
    if (!bus) {
        return QuitAnswer{Outcome::kNoBus, 0, ErrnoName(-result)};
    }

    // The request goes to the connection that owns the name now, whose process is checked
    // first: a name that changes hands in between cannot send it elsewhere. Asking the bus
    // daemon about a name never starts its service.
    const char* owner = nullptr;
    sd_bus_message* raw = nullptr;
    {
        BusError error;
        result = sd_bus_call_method(bus.get(), kBusService, kBusPath, kBusService, "GetNameOwner",
                                    &error.error, &raw, "s", id.c_str());
        if (result < 0) {
            // An unowned name is an ordinary outcome, so it is separated from other error replies.
            if (sd_bus_error_has_name(&error.error, kNameHasNoOwner)) {
                return QuitAnswer{Outcome::kNotOwned, 0, ""};
            }
            return Failure(error, result, Outcome::kRefused);
        }
    }
    // `owner` will point into this message, not to a copy. The message must therefore live until
    // the request has been built.
    const Message ownerReply(raw);
    if ((result = sd_bus_message_read(ownerReply.get(), "s", &owner)) < 0) {
        return QuitAnswer{Outcome::kNoBus, 0, ErrnoName(-result)};
    }
    uint32_t ownerPid = 0;
    {
        BusError error;
        // The previous reply now belongs to ownerReply, so the pointer is cleared before reuse.
        raw = nullptr;
        result = sd_bus_call_method(bus.get(), kBusService, kBusPath, kBusService,
                                    "GetConnectionUnixProcessID", &error.error, &raw, "s", owner);
        if (result < 0) {
            // The owner has left since: no one owns the name now, or someone else.
            return sd_bus_error_is_set(&error.error) ? QuitAnswer{Outcome::kNotOwned, 0, ""}
                                                     : Failure(error, result, Outcome::kRefused);
        }
        const Message pidReply(raw);
        if ((result = sd_bus_message_read(pidReply.get(), "u", &ownerPid)) < 0) {
            return QuitAnswer{Outcome::kNoBus, 0, ErrnoName(-result)};
        }
    }
    const auto pid = static_cast<pid_t>(ownerPid);
    // Nothing has been sent to the application yet, so a refusal here leaves it untouched.
    if (!acceptOwner(pid)) {
        return QuitAnswer{Outcome::kOwnerNotAccepted, pid, ""};
    }

    // The process id reply was released with its block; a stale pointer would be released again by
    // `request` if the next call failed.
    raw = nullptr;
    // The destination is the connection name returned by GetNameOwner, not `id`. That is what ties
    // the request to the process just accepted.
    result =
        sd_bus_message_new_method_call(bus.get(), &raw, owner, ApplicationObjectPath(id).c_str(),
                                       kApplicationInterface, "ActivateAction");
    const Message request(raw);
    if (result < 0 ||
        (result = sd_bus_message_append(request.get(), "sava{sv}", "quit", 0, 0)) < 0 ||
        (result = sd_bus_message_set_auto_start(request.get(), 0)) < 0) {
        return QuitAnswer{Outcome::kNoBus, pid, ErrnoName(-result)};
    }
    BusError error;
    // Without this, a failed call could leave `raw` on the request, and both `request` and `reply`
    // would release it.
    raw = nullptr;
    result = sd_bus_call(bus.get(), request.get(), static_cast<uint64_t>(deadlineUs.count()),
                         &error.error, &raw);
    const Message reply(raw);
    // Has to precede the general failure branch, which would report a slow application as kRefused
    // or kNoBus.
    if (result == -ETIMEDOUT) {
        return QuitAnswer{Outcome::kNoReply, pid, ""};
    }
    if (result < 0) {
        QuitAnswer answer = Failure(error, result, Outcome::kRefused);
        // Failure knows nothing of the process and leaves the owner at 0.
        answer.owner = pid;
        return answer;
    }
    return QuitAnswer{Outcome::kReplied, pid, ""};
}

}  // namespace desktop
