/*
 * Asks the application named by the package option to quit, over the session buses that the given
 * processes use, and collects report lines about it. AskOverSessionBus first rules out cases where
 * asking is pointless, then groups the processes with BusesOf and makes each request through
 * RunAsOwner. The answer comes back from there as text: Encode writes it and Decode reads it, so
 * the two must change together. Describe turns a decoded answer into a report line, and `asked`
 * becomes true once a bus has delivered the request.
 */
#include "stopwell/ask_bus.hpp"

#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>

#include "desktop/session_bus.hpp"
#include "stopwell/owner_child.hpp"
#include "stopwell/process_lineage.hpp"
#include "stopwell/process_owner.hpp"
#include "stopwell/report.hpp"  // PidList

namespace {

using Outcome = desktop::QuitAnswer::Outcome;

// How long each call on the bus may take. An application that asks its user about unsaved
// work answers only once the dialog is gone; the request has reached it all the same.
constexpr std::chrono::milliseconds kReplyDeadline(1000);
// The child's whole run: connecting and authenticating, three calls, and starting up.
constexpr int kChildLimitMs = 4 * 1000;

// One session bus to ask: a user and the address their processes use.
struct SessionBus {
    ProcessOwner owner;
    std::string address;
    std::vector<pid_t> pids;  // the processes of the name that use it
};

// Used when a process's environment yields no bus address; uid 1000 gives
// unix:path=/run/user/1000/bus.
std::string DefaultAddress(uid_t uid) {
    return "unix:path=/run/user/" + std::to_string(uid) + "/bus";
}

// The buses of `pids`, one per user and address, in the order the processes come.
std::vector<SessionBus> BusesOf(const std::vector<pid_t>& pids) {
    std::vector<SessionBus> buses;
    for (const pid_t pid : pids) {
        const std::optional<ProcessOwner> owner = ReadProcessOwner(pid);
        if (!owner) {
            continue;  // ended since it was listed
        }
        const std::string address = ReadProcessEnvironment(pid, "DBUS_SESSION_BUS_ADDRESS")
                                        .value_or(DefaultAddress(owner->uid));
        bool known = false;
        for (SessionBus& bus : buses) {
            // Both parts must match, since each request runs for one owner: two users with the
            // same address get an entry each. Three processes of one user, two of them sharing an
            // address, give two buses.
            if (bus.owner.uid == owner->uid && bus.address == address) {
                bus.pids.push_back(pid);
                known = true;
                break;
            }
        }
        if (!known) {
            buses.push_back(SessionBus{*owner, address, {pid}});
        }
    }
    return buses;
}

// The answer travels from the child as three lines: outcome, owner, detail.
std::string Encode(const desktop::QuitAnswer& answer) {
    // The detail goes last because it is free text; the two numbers before it can then be read
    // without any quoting.
    return std::to_string(static_cast<int>(answer.outcome)) + "\n" + std::to_string(answer.owner) +
           "\n" + answer.detail;
}

std::optional<desktop::QuitAnswer> Decode(const std::string& text) {
    std::istringstream in(text);
    int outcome = -1;
    desktop::QuitAnswer answer;
    // Rejects text that does not start with two numbers, or whose outcome lies outside the
    // enumeration; the check takes kNotBuilt as the highest value, so a new outcome placed after
    // it would be refused.
    if (!(in >> outcome >> answer.owner) || outcome < 0 ||
        outcome > static_cast<int>(Outcome::kNotBuilt)) {
        return std::nullopt;
    }
    answer.outcome = static_cast<Outcome>(outcome);
    // Skips the line break after the owner; otherwise getline would stop at once and leave the
    // detail empty.
    in.ignore(1);
    std::getline(in, answer.detail);
    return answer;
}

std::string Describe(const std::string& id, const SessionBus& bus,
                     const desktop::QuitAnswer& answer) {
    const std::string on = " on " + bus.address;
    const std::string owner = " (owner pid " + std::to_string(answer.owner) + ")";
    switch (answer.outcome) {
        case Outcome::kReplied:
            return "asked " + id + owner + on + " to quit: it replied";
        case Outcome::kNoReply:
            return "asked " + id + owner + on + " to quit: no reply within " +
                   std::to_string(kReplyDeadline.count()) + " ms, taken as received";
        case Outcome::kRefused:
            return "asked " + id + owner + on + " to quit: refused with " + answer.detail;
        case Outcome::kNotOwned:
            return "no one owns " + id + on + "; nothing asked, nothing started";
        case Outcome::kOwnerNotAccepted:
            return id + on + " belongs to pid " + std::to_string(answer.owner) +
                   ", which is no process of the name nor descends from one; not asked";
        case Outcome::kInvalidId:
            return id + " cannot be a bus name; not asked over the bus";
        case Outcome::kNoBus:
            return "no session bus at " + bus.address + ": " + answer.detail;
        case Outcome::kNotBuilt:
            // Leaves the switch for the shared last line, which also serves a value that matches
            // no case.
            break;
    }
    return "this stopwell is built without session bus support";
}

}  // namespace

CloseRequestResult AskOverSessionBus(const Argument& argument,
                                     const std::vector<NamedProcess>& processes) {
    CloseRequestResult result;
    if (!argument.hasPackage) {
        return result;
    }
    const std::string& id = argument.package;
    // This check and the next come before any child is started, so neither costs a process.
    if (!desktop::SessionBusBuilt()) {
        result.lines.push_back("this stopwell is built without session bus support; " + id +
                               " not asked over the bus");
        return result;
    }
    if (!desktop::IsApplicationId(id)) {
        result.lines.push_back(id + " cannot be a bus name; not asked over the bus");
        return result;
    }
    std::vector<pid_t> pids;
    for (const NamedProcess& process : processes) {
        pids.push_back(process.pid);
    }
    for (const SessionBus& bus : BusesOf(pids)) {
        // Root may ask every user's bus, anyone else only their own; the skipped bus still gets a
        // line that names its processes.
        if (geteuid() != 0 && bus.owner.uid != geteuid()) {
            result.lines.push_back("the session bus of uid " + std::to_string(bus.owner.uid) +
                                   " (pids " + PidList(bus.pids) +
                                   ") is not asked: only root asks another user's bus");
            continue;
        }
        const OwnerChildResult child = RunAsOwner(
            bus.owner,
            [&] {
                // The owner of the name is accepted if it belongs to the trees of any listed
                // process, not just of those on this bus, so `pids` is used here and not
                // `bus.pids`.
                return Encode(desktop::AskApplicationToQuit(
                    bus.address, id, [&](pid_t owner) { return IsInTreesOf(owner, pids); },
                    kReplyDeadline));
            },
            kChildLimitMs);
        // Null both when the child gave no answer and when its text cannot be decoded; an empty
        // `failure` below marks the second case.
        const std::optional<desktop::QuitAnswer> answer =
            child.answer ? Decode(*child.answer) : std::nullopt;
        if (!answer) {
            result.lines.push_back(
                "session bus " + bus.address + " as uid " + std::to_string(bus.owner.uid) + ": " +
                (child.failure.empty() ? "an answer it cannot read" : child.failure));
            // One bus that fails does not keep the remaining ones from being asked.
            continue;
        }
        result.lines.push_back(Describe(id, bus, *answer));
        // Once true it stays true, so a later bus without the application cannot undo an earlier
        // delivery.
        result.asked = result.asked || answer->delivered();
    }
    return result;
}
