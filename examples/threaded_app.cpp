// threaded_app IDENTIFIER: a threaded C++ application that can be closed over the bridge.
//
// The application's own work runs on the main thread (here it counts a tick a second); the
// bridge is served from a thread of its own with VtlServeApplication. The application leaves
// cleanly, with status 0, in either of the two ways it can be asked to:
//   - the close request (a path ending in "/Application", parameters {"method":"DELETE"}):
//     answered with 200 and {}, then the serving thread stops;
//   - SIGTERM or SIGINT: the signal handler calls VtlStopServing, the one library call that a
//     signal handler may make, and the serving thread stops.
// Either way the main thread learns it from the serving thread, saves its work, unregisters
// and exits. Any other request is answered with 404.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include <vantle/vantle.h>

namespace {

// The service that the signal handler stops: a lock-free atomic, so that the handler may read it.
std::atomic<VtlService*> gService{nullptr};

void OnTerminationSignal(int) {
    VtlStopServing(gService.load());
}

// What the serving thread tells the main thread.
struct Shutdown {
    std::mutex mutex;
    std::condition_variable changed;
    bool due = false;
    bool requested = false;  // by the close request, not by a signal
};

bool IsCloseRequest(const VtlRequest& request) {
    constexpr std::string_view kSuffix = "/Application";
    const std::string_view path = request.path;
    return path.size() >= kSuffix.size() && path.substr(path.size() - kSuffix.size()) == kSuffix &&
           std::string_view(request.params) == R"({"method":"DELETE"})";
}

// Runs on the serving thread, inside VtlServeApplication: answers at once and leaves the
// closing to the main thread, since no other client is served while a handler runs.
void OnRequest(VtlExchange* exchange, const VtlRequest* request, void* context) {
    if (!IsCloseRequest(*request)) {
        VtlRespond(exchange, 404, R"({"error":"unknown request"})");
        return;
    }
    VtlRespond(exchange, 200, "{}");
    static_cast<Shutdown*>(context)->requested = true;  // read after the thread is joined
    VtlStopServing(gService.load());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: threaded_app IDENTIFIER\n", stderr);
        return 2;
    }
    VtlService* service = VtlRegisterApplication(argv[1]);
    if (service == nullptr) {
        std::fprintf(stderr, "threaded_app: cannot register %s: %s\n", argv[1],
                     std::strerror(errno));
        return 1;
    }
    gService.store(service);
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    Shutdown shutdown;
    bool served = true;
    std::thread bridge([&] {
        served = VtlServeApplication(service, OnRequest, &shutdown) != 0;
        const std::lock_guard<std::mutex> lock(shutdown.mutex);
        shutdown.due = true;
        shutdown.changed.notify_one();
    });
    std::puts("ready");
    std::fflush(stdout);

    // The application's own work, until the serving thread says that it is time to go.
    unsigned ticks = 0;
    {
        std::unique_lock<std::mutex> lock(shutdown.mutex);
        while (!shutdown.changed.wait_for(lock, std::chrono::seconds(1),
                                          [&] { return shutdown.due; })) {
            ++ticks;
        }
    }
    bridge.join();

    // Save what must be saved here, then leave: the signal handler must not see a freed service.
    gService.store(nullptr);
    VtlUnregisterApplication(service);
    if (!served) {
        std::fprintf(stderr, "threaded_app: serving failed: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("%s after %u ticks\n",
                shutdown.requested ? "closed on request" : "stopped by signal", ticks);
    return 0;
}
