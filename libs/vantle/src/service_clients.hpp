// The clients of one service, and how they share it: every client waiting at the listener is
// let in, the least recently heard making room when the service holds as many as its share of
// descriptors allows; every client gets turns of one frame each, in the order they came; a reply
// that the client does not read at once waits for it, and its requests wait behind it. No
// sockets are touched here beyond owning them, and time is given, so that the frame fuzzer
// drives this very code.
#ifndef STOPWELL_LIBS_VANTLE_SRC_SERVICE_CLIENTS_HPP
#define STOPWELL_LIBS_VANTLE_SRC_SERVICE_CLIENTS_HPP

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel.hpp"
#include "client_session.hpp"
#include "unique_fd.hpp"

namespace vantle::detail {

using ServiceClock = std::chrono::steady_clock;

// A client that sends nothing for this long is dropped: a place is for exchanges.
inline constexpr auto kIdleLimit = 6 * kDeadlineSpan;

// How many clients a service keeps at once under the soft descriptor limit `limit`: half of
// it, the other half left to the application (at least 16).
std::size_t ClientCapacity(std::size_t descriptorLimit);

struct ServiceClient {
    ServiceClient(UniqueFd socket, ServiceClock::time_point now);

    // Bytes arrived at `now`.
    void heard(ServiceClock::time_point now) { lastHeard = now; }
    // Whether its turn has something to do: a whole frame waits, and no reply is waiting for
    // the client to read it.
    bool hasTurn() const { return !dead && output.empty() && session.readyToHandle(); }
    // Whether it is to be read: nothing is waiting for a turn or for the client.
    bool wantsInput() const { return !dead && output.empty() && !session.readyToHandle(); }
    // When it is dropped unless something happens first: a greeting or the rest of a frame, or
    // a reply not taken, is overdue, or it has been silent for the idle limit.
    ServiceClock::time_point expiry() const;
    // After a turn or a read: a greeting or the rest of a frame is due from `now` on, or not.
    void settleDue(ServiceClock::time_point now);
    // Its turn at `now`: at most one frame handed to `frames`; a client whose bytes cannot make
    // a frame, or whom `frames` refuses, is dead.
    void takeTurn(FrameHandler& frames, ServiceClock::time_point now);

    UniqueFd socket;
    ClientSession session;
    ServiceClock::time_point lastHeard;  // when it connected or last sent bytes
    std::optional<ServiceClock::time_point> due;
    std::string output;  // reply bytes the client has not taken yet
    std::optional<ServiceClock::time_point> outputDue;
    bool dead = false;
};

class ServiceClients {
public:
    explicit ServiceClients(std::size_t capacity) : capacity_(capacity) {}

    std::size_t size() const { return clients_.size(); }
    std::size_t capacity() const { return capacity_; }
    void setCapacity(std::size_t capacity) { capacity_ = capacity; }

    // Makes room for one more client: while the service is full, the least recently heard
    // client leaves. False when there was no one to make room.
    bool makeRoom();
    // Drops the least recently heard client, if any. False when there is none.
    bool dropLeastRecentlyHeard();
    // Adds a client that has just connected (room was made before).
    ServiceClient& add(UniqueFd socket, ServiceClock::time_point now);
    ServiceClient* find(int fd);

    // One turn for each client that has one, in the order they came: `take` gets the client and
    // handles at most one frame of it. Returns whether a client has a turn left after that.
    template <typename Take>
    bool takeTurns(Take take) {
        bool left = false;
        for (const auto& client : clients_) {
            if (!client->hasTurn()) {
                continue;
            }
            take(*client);
            left = left || client->hasTurn();
        }
        return left;
    }

    // Drops the clients that are dead or out of time at `now`; the time the next one runs out.
    std::optional<ServiceClock::time_point> prune(ServiceClock::time_point now);

    template <typename Visit>
    void forEach(Visit visit) {
        for (const auto& client : clients_) {
            visit(*client);
        }
    }

private:
    std::size_t capacity_;
    // unique_ptr: a client's address stays while others come and go (exchanges point to it).
    std::vector<std::unique_ptr<ServiceClient>> clients_;
};

}  // namespace vantle::detail

#endif  // STOPWELL_LIBS_VANTLE_SRC_SERVICE_CLIENTS_HPP
