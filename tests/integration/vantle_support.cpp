/*
 * Gives bridge tests surroundings that clean up after themselves, through destructors, so a failed
 * assertion that leaves a test early still restores the environment, kills children and joins the
 * service thread. XDG_RUNTIME_DIR ties the parts together: it is process-wide state, so a
 * RuntimeDir has to exist before a ServiceThread registers if its socket is to land in the
 * temporary directory, while executed programs get the variable in an explicit environment. The
 * waiting helpers measure against a steady-clock deadline and report a timeout in their return
 * value.
 */
#include "vantle_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace vantle_test {

std::string UniqueIdentifier(const std::string& stem) {
  // The pid separates test processes running at the same time; the atomic counter separates calls,
  // even from several threads.
  static std::atomic<int> counter{0};
  return stem + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/vantle-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

RuntimeDir::RuntimeDir() {
  // Copied before setenv, which may invalidate getenv's pointer; an empty optional means the
  // variable was unset.
  if (const char* value = std::getenv("XDG_RUNTIME_DIR")) saved_ = value;
  setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
}

RuntimeDir::~RuntimeDir() {
  if (saved_) {
    setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

Child Child::Fork(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
  // otherwise run or be flushed twice.
  if (pid == 0) _exit(body());
  return Child(pid);
}

Child Child::Exec(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                  int outFd) {
  // Everything the child needs is laid out before the fork.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  // Between fork and execve a child of a threaded process may only make async-signal-safe calls;
  // allocating there could deadlock on a lock another thread held.
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // dup2 leaves the copies without close-on-exec, so they survive execve even when outFd itself
    // does not.
    dup2(outFd, STDOUT_FILENO);
    dup2(outFd, STDERR_FILENO);
    execve(args[0], args.data(), env.data());
    _exit(127);
  }
  return Child(pid);
}

Child::~Child() {
  // Covers moved-from and reaped children, whose pid_ is -1: kill(-1) would signal every process
  // this user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      // Once reaped, the pid may be reused, so it is forgotten here. The result is the raw wait
      // status: on Linux, exit code 3 comes back as 768.
      pid_ = -1;
      return status;
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

void Child::kill(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

std::vector<std::string> EnvironmentWithRuntimeDir(const std::string& runtimeDir) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The 16 characters include the equals sign, so variables whose names merely start the same
    // way are kept.
    if (std::strncmp(*entry, "XDG_RUNTIME_DIR=", 16) != 0) environment.emplace_back(*entry);
  }
  environment.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
  return environment;
}

std::string SampleAppPath() {
  return STOPWELL_BUILD_DIR "/bin/vantle-sample-app";
}

namespace {

int MakeOutputPipe(int* readEnd) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  *readEnd = ends[0];
  return ends[1];
}

// Reads one line from fd, waiting at most until end.
std::optional<std::string> ReadLine(int fd, std::chrono::steady_clock::time_point end) {
  std::string line;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    // One byte at a time, so that whatever follows the newline stays in the pipe for output().
    char c;
    const ssize_t got = read(fd, &c, 1);
    if (got <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

SampleApp::SampleApp(const std::string& runtimeDir, const std::string& identifier,
                     const std::vector<std::string>& options)
    : logPath_(runtimeDir + "/" + identifier + ".log"),
      child_([&] {
        std::vector<std::string> argv = {SampleAppPath(), "--package", identifier, "--log", logPath_};
        argv.insert(argv.end(), options.begin(), options.end());
        // Stores into outRead_ while child_ is being initialized, which works only because
        // outRead_ is declared before child_; the other way round, its -1 initializer would
        // overwrite the descriptor.
        const int writeEnd = MakeOutputPipe(&outRead_);
        Child child = Child::Exec(argv, EnvironmentWithRuntimeDir(runtimeDir), writeEnd);
        // With a write end still open here, reads would never see end of file after the child
        // exits.
        close(writeEnd);
        return child;
      }()) {
  const auto line = ReadLine(outRead_, std::chrono::steady_clock::now() + 20s);
  ready_ = line && *line == "ready";
  // This line has already left the pipe, so it is kept for output() to put first.
  if (line && !ready_) output_ = *line + "\n";
}

SampleApp::~SampleApp() {
  close(outRead_);
}

std::vector<std::string> SampleApp::logLines() const {
  std::vector<std::string> lines;
  std::ifstream log(logPath_);
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

std::string SampleApp::output() {
  std::string text = output_;
  char buffer[256];
  for (;;) {
    pollfd entry{outRead_, POLLIN, 0};
    // The five seconds bound each silence, not the whole read.
    if (poll(&entry, 1, 5000) <= 0) break;
    const ssize_t got = read(outRead_, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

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
    // Started in the body, when every member OnRequest touches has been constructed.
    thread_ = std::thread([this] { VtlServeApplication(service_, &ServiceThread::OnRequest, this); });
  }
}

ServiceThread::~ServiceThread() {
  if (service_ == nullptr) return;
  // The loop must have returned before the service is unregistered, hence stop, join, unregister.
  // A stop that comes before the loop starts still ends it.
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
    // Recorded before the handler runs, and unlocked by then, so a test can see the request
    // through requests() while its handler is still blocked.
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->requests_.push_back(
        {request->clientName, request->target, request->path, request->params, request->payload});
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
  // Leaves room for the terminating NUL: with Linux's 108-byte sun_path, the longest path accepted
  // is 107 characters.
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
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    // Data received is discarded. An error such as ECONNRESET also counts as closed, since a peer
    // may close with our bytes unread.
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return true;
  }
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // Tested before the deadline, so even a zero limit evaluates the condition once.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

bool PathExists(const std::string& path) {
  struct stat status {};
  // lstat does not follow links, so a dangling symlink counts as existing.
  return lstat(path.c_str(), &status) == 0;
}

}  // namespace vantle_test
