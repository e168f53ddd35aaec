/*
 * Records what the library's callbacks deliver and runs a service on a thread of the test process.
 * Each static callback finds its recorder or ServiceThread through the context pointer. Requests
 * go from the serving thread through OnRequest into a list that requests() copies under the same
 * mutex.
 */
#include "support/bridge/vantle_support.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantle_test {

void ResponseRecorder::Record(int status, const char* reply, void* context) {
    auto* recorder = static_cast<ResponseRecorder*>(context);
    ++recorder->calls;
    recorder->status = status;
    recorder->reply = reply;
}

void DisconnectRecorder::Record(void* context) {
    ++static_cast<DisconnectRecorder*>(context)->calls;
}

ServiceThread::ServiceThread(const std::string& identifier, Handler handler)
    : handler_(std::move(handler)), service_(VtlRegisterApplication(identifier.c_str())) {
    if (service_ != nullptr) {
        thread_ =
            std::thread([this] { VtlServeApplication(service_, &ServiceThread::OnRequest, this); });
    }
}

// Stopping comes before the join, which waits for the serving call to return; the service is
// unregistered only once that thread is gone.
ServiceThread::~ServiceThread() {
    if (service_ == nullptr) {
        return;
    }
    VtlStopServing(service_);
    thread_.join();
    VtlUnregisterApplication(service_);
}

std::vector<RecordedRequest> ServiceThread::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void ServiceThread::OnRequest(VtlExchange* exchange, const VtlRequest* request, void* context) {
    auto* self = static_cast<ServiceThread*>(context);
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->requests_.push_back({request->clientName, request->target, request->path,
                                   request->params, request->payload});
    }
    // The lock is released by now, so a handler may call requests() without deadlocking.
    if (self->handler_) {
        self->handler_(exchange, *request);
    } else {
        VtlRespond(exchange, 200, "{}");
    }
}

bool PathExists(const std::string& path) {
    struct stat status {};
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &status) == 0;
}

}  // namespace vantle_test
