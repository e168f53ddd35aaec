#ifndef STOPWELL_SRC_DESKTOP_SESSION_BUS_HPP
#define STOPWELL_SRC_DESKTOP_SESSION_BUS_HPP

// Asking an application on a session bus to quit, the way the desktop does: the action "quit"
// of the application's org.freedesktop.Application interface. The application id is its
// well-known bus name, and its object path is the id with '.' turned into '/' and '-' into '_'.
// Nothing here knows which processes are to be closed: the caller says which owners of the
// name it accepts.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace desktop {

// Whether this build speaks to session buses. When it does not, AskApplicationToQuit answers
// notBuilt at once.
bool SessionBusBuilt();

// Whether `id` can be an application's bus name: two or more dot-separated elements of ASCII
// letters, digits, '_' and '-', none empty or starting with a digit, 255 bytes at most.
bool IsApplicationId(const std::string& id);

// The object path of the application `id`: "org.example.Text-Edit" gives
// "/org/example/Text_Edit". Meaningful only when IsApplicationId(id).
std::string ApplicationObjectPath(const std::string& id);

// Whether `address` leads only to local sockets: each of its ';'-separated entries uses the
// "unix:" transport. The other transports reach across the network (tcp:) or run a program
// (unixexec:), which an address read from another process's environment must not make this
// process do.
bool IsLocalBusAddress(const std::string& address);

// What became of a request to quit.
struct QuitAnswer {
    enum class Outcome {
        kReplied,           // the application answered the request
        kNoReply,           // no answer within the deadline: it is busy, or asking its user
        kRefused,           // the application (or the bus on its behalf) answered with an error
        kNotOwned,          // no one owns the name: nothing was asked, and nothing started
        kOwnerNotAccepted,  // the name's owner is a process the caller did not accept
        kInvalidId,         // the id cannot be a bus name
        kNoBus,             // no session bus could be reached at the address
        kNotBuilt,          // this build has no session bus support
    };
    Outcome outcome = Outcome::kNotBuilt;
    pid_t owner = 0;  // the name owner's process (kReplied, kNoReply, kRefused, kOwnerNotAccepted)
    std::string detail;  // the error's name (kRefused, kNoBus), or empty

    // Whether the request reached the application: it replied, or was still busy with it at
    // the deadline (an application that shows a dialog answers only once the dialog is gone).
    bool delivered() const { return outcome == Outcome::kReplied || outcome == Outcome::kNoReply; }
};

// Connects to the session bus at `address` (a D-Bus address such as "unix:path=/run/user/1000/bus")
// as this process's user, finds the connection that owns the name `id` and the process behind
// it, and, when `acceptOwner` accepts that process, calls
// org.freedesktop.Application.ActivateAction("quit", [], {}) on that connection, with the flag
// that keeps the bus from starting anything. Waits at most `deadline` for each answer; the
// connection is closed before returning. Blocks while connecting (authentication included),
// so callers that must not hang run it where they can bound it.
QuitAnswer AskApplicationToQuit(const std::string& address, const std::string& id,
                                const std::function<bool(pid_t)>& acceptOwner,
                                std::chrono::milliseconds deadline);

}  // namespace desktop

#endif  // STOPWELL_SRC_DESKTOP_SESSION_BUS_HPP
