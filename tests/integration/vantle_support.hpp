// Helpers for the bridge tests: temporary runtime directories, child
// processes that are always killed and reaped, the sample application, an
// in-process service, and recorders for the library's callbacks.
#ifndef STOPWELL_TESTS_VANTLE_SUPPORT_HPP
#define STOPWELL_TESTS_VANTLE_SUPPORT_HPP

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vantle.h"

namespace vantle_test {

using namespace std::chrono_literals;

// The uid that tests running as root drop to: a user that owns nothing.
inline constexpr uid_t kOtherUid = 65534;

// An identifier unique to this process and call.
std::string UniqueIdentifier(const std::string& stem);

// A fresh directory under /tmp, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Points this process's XDG_RUNTIME_DIR at a fresh directory while it lives.
class RuntimeDir {
 public:
  RuntimeDir();
  ~RuntimeDir();
  const std::string& path() const { return dir_.path(); }
  std::string socketDir() const { return dir_.path() + "/vantle"; }

 private:
  TempDir dir_;
  std::optional<std::string> saved_;
};

// A child process. Killed with SIGKILL (by its pid) and reaped when the object
// goes, unless it was reaped before.
class Child {
 public:
  // Runs body in a forked child, which exits with body's result.
  static Child Fork(const std::function<int()>& body);
  // Runs a program with the given environment, its standard output sent to outFd.
  static Child Exec(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                    int outFd);

  Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  Child& operator=(Child&&) = delete;
  Child(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // Waits up to limit for the child to end; its wait status, or nothing.
  std::optional<int> wait(std::chrono::milliseconds limit);
  void kill(int signal);

 private:
  explicit Child(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

// The environment of this process with XDG_RUNTIME_DIR replaced.
std::vector<std::string> EnvironmentWithRuntimeDir(const std::string& runtimeDir);

// vantle-sample-app as a child process, its runtime directory and log under dir.
class SampleApp {
 public:
  SampleApp(const std::string& runtimeDir, const std::string& identifier,
            const std::vector<std::string>& options = {});
  ~SampleApp();
  SampleApp(const SampleApp&) = delete;
  SampleApp& operator=(const SampleApp&) = delete;
  // Whether it printed "ready" in time.
  bool ready() const { return ready_; }
  Child& process() { return child_; }
  const std::string& logPath() const { return logPath_; }
  std::vector<std::string> logLines() const;
  // What it wrote to standard output and standard error, "ready" aside, once it ended.
  std::string output();

 private:
  std::string logPath_;
  std::string output_;
  int outRead_ = -1;
  Child child_;
  bool ready_ = false;
};

std::string SampleAppPath();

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

// A client socket connected the plain way, by path, with no check of any kind.
int ConnectPlainly(const std::string& path);

// Reads until the peer closes or limit passes; true when it closed.
bool WaitForClose(int fd, std::chrono::milliseconds limit);

// A duration as a count of milliseconds, which test failures print readably.
inline long long Milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// Polls until condition holds or limit passes.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit);

bool PathExists(const std::string& path);

}  // namespace vantle_test

#endif  // STOPWELL_TESTS_VANTLE_SUPPORT_HPP
