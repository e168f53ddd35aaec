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

ServiceThread::~ServiceThread() {
    if (service_ == nullptr) return;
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
    if (self->handler_) {
        self->handler_(exchange, *request);
    } else {
        VtlRespond(exchange, 200, "{}");
    }
}

int ConnectPlainly(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool WaitForClose(int fd, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return true;
    }
}

bool PathExists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

}  // namespace vantle_test
