/*
 * Keeps the connected clients in order of arrival and decides when each one loses its place. A
 * client is marked dead during its turn but erased only by prune, which also returns the next
 * expiry for the service's timer. Making room erases at once, so it must not run while the clients
 * are being iterated.
 */
#include "service_clients.hpp"

#include <algorithm>
#include <utility>  // move

namespace vantle::detail {
namespace {

constexpr std::size_t kMinCapacity = 16;

}  // namespace

// A limit of 1024 gives 512 places; a limit of 20 gives 16, not 10.
std::size_t ClientCapacity(std::size_t descriptorLimit) {
    return std::max(kMinCapacity, descriptorLimit / 2);
}

// The greeting is owed from the moment of connecting, so the first deadline starts here.
ServiceClient::ServiceClient(UniqueFd socket, ServiceClock::time_point now)
    : socket(std::move(socket)), lastHeard(now), due(now + kDeadlineSpan) {}

ServiceClock::time_point ServiceClient::expiry() const {
    ServiceClock::time_point end = lastHeard + kIdleLimit;
    if (due) {
        end = std::min(end, *due);
    }
    if (outputDue) {
        end = std::min(end, *outputDue);
    }
    return end;
}

void ServiceClient::settleDue(ServiceClock::time_point now) {
    if (!session.greeted() || session.holdsPartialFrame()) {
        // A deadline already running is not moved, so a client sending a frame byte by byte cannot
        // extend it.
        if (!due) {
            due = now + kDeadlineSpan;
        }
    } else {
        due.reset();
    }
}

void ServiceClient::takeTurn(FrameHandler& frames, ServiceClock::time_point now) {
    if (!session.handle(frames, 1)) {
        dead = true;
        return;
    }
    settleDue(now);
}

bool ServiceClients::makeRoom() {
    // Capacity may have shrunk since the last call: with 20 clients and a capacity of 16, five
    // leave and 15 stay.
    while (clients_.size() >= capacity_) {
        if (!dropLeastRecentlyHeard()) {
            return false;
        }
    }
    return true;
}

bool ServiceClients::dropLeastRecentlyHeard() {
    const auto quietest =
        std::min_element(clients_.begin(), clients_.end(),
                         [](const auto& a, const auto& b) { return a->lastHeard < b->lastHeard; });
    if (quietest == clients_.end()) {
        return false;
    }
    // Closing the socket also takes it out of the service's readiness set.
    clients_.erase(quietest);
    return true;
}

ServiceClient& ServiceClients::add(UniqueFd socket, ServiceClock::time_point now) {
    clients_.push_back(std::make_unique<ServiceClient>(std::move(socket), now));
    return *clients_.back();
}

ServiceClient* ServiceClients::find(int fd) {
    for (const auto& client : clients_) {
        if (client->socket.get() == fd) {
            return client.get();
        }
    }
    return nullptr;
}

std::optional<ServiceClock::time_point> ServiceClients::prune(ServiceClock::time_point now) {
    clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                  [now](const auto& client) {
                                      // An expiry equal to now counts as past, so the time
                                      // returned below is later than now.
                                      return client->dead || client->expiry() <= now;
                                  }),
                   clients_.end());
    std::optional<ServiceClock::time_point> next;
    for (const auto& client : clients_) {
        if (!next || client->expiry() < *next) {
            next = client->expiry();
        }
    }
    return next;
}

}  // namespace vantle::detail
