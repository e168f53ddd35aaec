// Process list from /proc: one directory walk, one read of /proc/PID/stat per process, and
// /proc/PID/cmdline and /proc/PID/exe only for names that the kernel may have cut short.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>  // PATH_MAX
#include <cstring>  // memchr, memrchr, memcpy, strlen
#include <memory>
#include <string_view>

#include "snapshot.hpp"

namespace {

// The kernel keeps the first 15 bytes of the executable's file name as the process name
// ("comm"); a name of exactly this length may have been cut.
constexpr size_t kCommLength = 15;

// "PID (comm) S ppid ... num_threads ...": comm is at most 64 bytes (kernel threads) and each
// of the 17 numbers up to num_threads at most 20 digits and a sign, so everything that is read
// lies within this many bytes. The rest of the line is not needed.
constexpr size_t kStatBytes = 512;

// num_threads is the 17th number after the state in /proc/PID/stat (ppid is the first).
constexpr int kThreadCountField = 17;

// argv[0] is looked for at the start of /proc/PID/cmdline. One that does not end within
// this many bytes is not trusted as a file name; the process keeps its comm.
constexpr size_t kCommandLineBytes = 4096;

// The longest process id that is taken from a /proc entry name, in digits; with the
// "/cmdline" suffix and NUL it fits kPathBytes.
constexpr size_t kMaxIdDigits = 18;
constexpr size_t kPathBytes = 32;

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};

// The number that a text of decimal digits gives: the process id that a /proc entry names, or
// a count in /proc/PID/stat. 0 for anything else, such as the entries that are not processes.
int64_t DecimalOf(const char* text, size_t length) {
    if (length == 0 || length > kMaxIdDigits) {
        return 0;
    }
    int64_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        const char digit = text[i];
        if (digit < '0' || digit > '9') {
            return 0;
        }
        value = value * 10 + (digit - '0');
    }
    return value;
}

// Reads at most `size` bytes of a /proc file in one call. -1 when the process has gone.
ssize_t ReadOnce(int procFd, const char* path, char* buffer, size_t size) {
    const int fd = openat(procFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    ssize_t length;
    do {
        length = read(fd, buffer, size);
    } while (length < 0 && errno == EINTR);
    close(fd);
    return length;
}

// Finds comm, the state letter and the numbers after it in "PID (comm) S ...". comm may itself
// hold ')' and blanks, and nothing after it does, so it ends at the last ')'.
bool ParseStat(const char* stat, size_t length, std::string_view& comm, char& state,
               std::string_view& numbers) {
    const auto* open = static_cast<const char*>(std::memchr(stat, '(', length));
    const auto* close = static_cast<const char*>(memrchr(stat, ')', length));
    if (open == nullptr || close == nullptr || close < open || close + 2 >= stat + length) {
        return false;
    }
    comm = std::string_view(open + 1, static_cast<size_t>(close - open - 1));
    state = close[2];
    numbers = std::string_view(close + 3, static_cast<size_t>(stat + length - (close + 3)));
    return true;
}

// The ppid field of " ppid pgrp ...", the text after the state; 0 when it cannot be read.
int64_t ParentId(std::string_view numbers) {
    if (numbers.empty() || numbers[0] != ' ') {
        return 0;
    }
    numbers.remove_prefix(1);
    const size_t end = numbers.find(' ');
    return end == std::string_view::npos ? 0 : DecimalOf(numbers.data(), end);
}

// The num_threads field of " ppid pgrp ...", the text after the state, where each number
// follows a blank; 0 when it cannot be read.
int64_t ThreadCount(std::string_view numbers) {
    for (int field = 0; field < kThreadCountField; ++field) {
        const size_t blank = numbers.find(' ');
        if (blank == std::string_view::npos) {
            return 0;
        }
        numbers.remove_prefix(blank + 1);
    }
    const size_t end = numbers.find(' ');
    return end == std::string_view::npos ? 0 : DecimalOf(numbers.data(), end);
}

// Whether the entry is a process that has ended. Its first thread shows as a zombie also when
// only that thread has exited (pthread_exit from main) while the others still run: such a
// process counts its live threads besides the zombie.
bool HasExited(char state, std::string_view numbers) {
    return state == 'X' || (state == 'Z' && ThreadCount(numbers) <= 1);
}

// The command line of a thread other than the first, for a process whose first thread has
// exited and so shows an empty one. -1 when there is none.
ssize_t ReadLiveThreadCommandLine(int procFd, const char* id, char* buffer, size_t size) {
    const size_t idLength = std::strlen(id);
    char path[kPathBytes];
    std::memcpy(path, id, idLength);
    std::memcpy(path + idLength, "/task", sizeof "/task");
    const int taskFd = openat(procFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (taskFd < 0) {
        return -1;
    }
    const std::unique_ptr<DIR, DirectoryCloser> tasks(fdopendir(taskFd));
    if (!tasks) {
        close(taskFd);
        return -1;
    }
    while (const dirent* entry = readdir(tasks.get())) {
        const size_t length = std::strlen(entry->d_name);
        if (DecimalOf(entry->d_name, length) == 0 || std::strcmp(entry->d_name, id) == 0) {
            continue;
        }
        std::memcpy(path, entry->d_name, length);
        std::memcpy(path + length, "/cmdline", sizeof "/cmdline");
        const ssize_t got = ReadOnce(dirfd(tasks.get()), path, buffer, size);
        if (got > 0) {
            return got;
        }
    }
    return -1;
}

// The part of `path` after its last slash.
std::string_view FileName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The arguments of a command line as read from /proc/PID/cmdline: NUL-separated, the last one
// ending at the end of what was read when its NUL was not read.
class Arguments {
public:
    Arguments(const char* text, ssize_t length)
        : rest_(text, length > 0 ? static_cast<size_t>(length) : 0) {}

    // The next argument; false when none is left.
    bool next(std::string_view& argument) {
        if (rest_.empty()) {
            return false;
        }
        const size_t end = rest_.find('\0');
        argument = rest_.substr(0, end);
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        return true;
    }

private:
    std::string_view rest_;
};

// The script path that an interpreter was given: the argument after argv[0], or after the one
// option that a "#!" line may pass. Empty when there is none.
std::string_view ScriptPath(Arguments arguments) {
    std::string_view argument;
    if (!arguments.next(argument) || !arguments.next(argument)) {
        return {};
    }
    if (!argument.empty() && argument[0] == '-' && !arguments.next(argument)) {
        return {};
    }
    return argument;
}

// The full name of a process whose comm has exactly kCommLength bytes and so may be the start
// of a longer file name: the first of the file names of argv[0], of a script's path and of the
// executable that begins with comm; otherwise comm. A command line that fills the whole buffer
// without ending is not trusted. Anything else (a program that set its own argv[0] and runs
// from a file of another name, a kernel thread) keeps comm. `executable` gives the executable's
// path; it is read only when the command line gave no name.
template <typename Executable>
std::string_view FullName(std::string_view comm, const char* commandLine, ssize_t length,
                          Executable executable) {
    const auto fits = [comm](std::string_view file) {
        return file.substr(0, comm.size()) == comm;
    };
    if (length > 0 && (static_cast<size_t>(length) < kCommandLineBytes ||
                       std::memchr(commandLine, '\0', kCommandLineBytes) != nullptr)) {
        Arguments arguments(commandLine, length);
        std::string_view argv0;
        if (arguments.next(argv0) && fits(FileName(argv0))) {
            return FileName(argv0);
        }
        const std::string_view script = FileName(ScriptPath(Arguments(commandLine, length)));
        if (fits(script)) {
            return script;
        }
    }
    const std::string_view file = FileName(executable());
    return fits(file) ? file : comm;
}

// The path of the executable from the /proc link `path`, read into `buffer`; empty when it
// cannot be read. The kernel marks a file removed since the start with a suffix, which is no
// part of its name.
std::string_view ReadExecutable(int procFd, const char* path, char* buffer, size_t size) {
    constexpr std::string_view kDeleted = " (deleted)";
    const ssize_t length = readlinkat(procFd, path, buffer, size);
    if (length <= 0 || static_cast<size_t>(length) >= size) {
        return {};
    }
    std::string_view executable(buffer, static_cast<size_t>(length));
    if (executable.size() > kDeleted.size() &&
        executable.substr(executable.size() - kDeleted.size()) == kDeleted) {
        executable.remove_suffix(kDeleted.size());
    }
    return executable;
}

// Buffers for reading one process, reused from one to the next.
struct Buffers {
    char path[kPathBytes];
    char stat[kStatBytes];
    char commandLine[kCommandLineBytes];
    char executable[PATH_MAX];
};

// Appends the entry of the process whose /proc entry is `id`, when it runs.
void DescribeProcess(int procFd, const char* id, int64_t pid, Buffers& buffers,
                     std::vector<PxrProcess>& processes) {
    char* path = buffers.path;
    const size_t idLength = std::strlen(id);
    std::memcpy(path, id, idLength);
    std::memcpy(path + idLength, "/stat", sizeof "/stat");
    const ssize_t statLength = ReadOnce(procFd, path, buffers.stat, sizeof buffers.stat);
    std::string_view comm;
    char state;
    std::string_view numbers;
    if (statLength <= 0 ||
        !ParseStat(buffers.stat, static_cast<size_t>(statLength), comm, state, numbers)) {
        return;  // gone since the directory was read
    }
    if (HasExited(state, numbers)) {
        return;  // exited, waiting to be reaped: not running
    }
    std::string_view name = comm;
    if (comm.size() == kCommLength) {
        std::memcpy(path + idLength, "/cmdline", sizeof "/cmdline");
        ssize_t length = ReadOnce(procFd, path, buffers.commandLine, sizeof buffers.commandLine);
        if (length == 0 && state == 'Z') {
            path[idLength] = '\0';
            length = ReadLiveThreadCommandLine(procFd, path, buffers.commandLine,
                                               sizeof buffers.commandLine);
        }
        name = FullName(comm, buffers.commandLine, length, [&] {
            std::memcpy(path + idLength, "/exe", sizeof "/exe");
            return ReadExecutable(procFd, path, buffers.executable, sizeof buffers.executable);
        });
    }
    processes.push_back(PxrProcess{pid, ParentId(numbers), std::string(name)});
}

}  // namespace

bool ListRunningProcesses(std::vector<PxrProcess>& processes) {
    const std::unique_ptr<DIR, DirectoryCloser> proc(opendir("/proc"));
    if (!proc) {
        return false;
    }
    processes.reserve(512);
    Buffers buffers;
    while (const dirent* entry = readdir(proc.get())) {
        const int64_t pid = DecimalOf(entry->d_name, std::strlen(entry->d_name));
        if (pid != 0) {
            DescribeProcess(dirfd(proc.get()), entry->d_name, pid, buffers, processes);
        }
    }
    return true;
}

bool ListProcess(int64_t pid, std::vector<PxrProcess>& processes) {
    const int procFd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0) {
        return false;
    }
    const std::string id = std::to_string(pid);
    // Ids that no /proc entry could carry name no process.
    if (pid > 0 && id.size() <= kMaxIdDigits) {
        Buffers buffers;
        DescribeProcess(procFd, id.c_str(), pid, buffers, processes);
    }
    close(procFd);
    return true;
}
