// Helpers for the bridge tests: a runtime directory for this process, an
// in-process service, and recorders for the library's callbacks. Child
// processes, the sample application and the rest come from tests/support.
#ifndef STOPWELL_TESTS_SUPPORT_BRIDGE_VANTLE_SUPPORT_HPP
#define STOPWELL_TESTS_SUPPORT_BRIDGE_VANTLE_SUPPORT_HPP

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/bridge/sample_app.hpp"
#include "support/bridge/sockets.hpp"
#include "support/process/child_process.hpp"
#include "support/process/environment.hpp"
#include "support/process/temp_dir.hpp"
#include "support/process/timing.hpp"
#include "support/process/unique_name.hpp"
#include "vantle/vantle.h"

namespace vantle_test {

using namespace std::chrono_literals;
using support::ChildProcess;
using support::Eventually;
using support::Milliseconds;
using support::SampleApp;
using support::TempDir;
using support::UniqueName;

// The uid that tests running as root drop to: a user that owns nothing.
inline constexpr uid_t kOtherUid = 65534;

// Points this process's XDG_RUNTIME_DIR at a fresh directory while it lives.
class RuntimeDir {
public:
    const std::string& path() const { return dir_.path(); }
    std::string socketDir() const { return dir_.path() + "/vantle"; }

private:
    support::TempDir dir_;
    support::ScopedEnvironment setting_{"XDG_RUNTIME_DIR", dir_.path()};
};

// The response callback's arguments, as received.
struct ResponseRecorder {
    int calls = 0;
    int status = 0;
    std::string reply;
    static void Record(int status, const char* reply, void* context);
};

struct DisconnectRecorder {
    int calls = 0;
    static void Record(void* context);
};

struct RecordedRequest {
    std::string clientName, target, path, params, payload;
};

// A service of this library registered under XDG_RUNTIME_DIR and served on a
// thread of this process. The default handler records each request and answers
// 200 with "{}".
class ServiceThread {
public:
    using Handler = std::function<void(VtlExchange*, const VtlRequest&)>;
    explicit ServiceThread(const std::string& identifier, Handler handler = nullptr);
    ~ServiceThread();
    bool registered() const { return service_ != nullptr; }
    VtlService* service() const { return service_; }
    std::vector<RecordedRequest> requests() const;

private:
    static void OnRequest(VtlExchange* exchange, const VtlRequest* request, void* context);
    Handler handler_;
    VtlService* service_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    std::thread thread_;
};

bool PathExists(const std::string& path);

}  // namespace vantle_test

#endif  // STOPWELL_TESTS_SUPPORT_BRIDGE_VANTLE_SUPPORT_HPP
