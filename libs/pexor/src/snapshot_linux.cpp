// Process list from /proc: one directory walk, one read of /proc/PID/stat per process, and
// /proc/PID/cmdline only for names that the kernel cut short.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

// A comm of exactly kCommLength bytes may be the start of a longer file name. The full name
// is the file name of argv[0] when that begins with comm; anything else (a program that set
// its own argv[0] or comm, a kernel thread without a command line) keeps comm.
std::string_view ExecutableName(std::string_view comm, const char* commandLine, ssize_t length) {
    if (length <= 0) {
        return comm;
    }
    const auto* end =
        static_cast<const char*>(std::memchr(commandLine, '\0', static_cast<size_t>(length)));
    if (end == nullptr) {
        if (static_cast<size_t>(length) == kCommandLineBytes) {
            return comm;
        }
        end = commandLine + length;
    }
    const size_t argv0Length = static_cast<size_t>(end - commandLine);
    const auto* slash = static_cast<const char*>(memrchr(commandLine, '/', argv0Length));
    const char* base = slash != nullptr ? slash + 1 : commandLine;
    const std::string_view file(base, static_cast<size_t>(end - base));
    return file.substr(0, comm.size()) == comm ? file : comm;
}

}  // namespace

bool ListRunningProcesses(std::vector<PxrProcess>& processes) {
    const std::unique_ptr<DIR, DirectoryCloser> proc(opendir("/proc"));
    if (!proc) {
        return false;
    }
    const int procFd = dirfd(proc.get());
    processes.reserve(512);

    char path[kPathBytes];
    char stat[kStatBytes];
    char commandLine[kCommandLineBytes];
    while (const dirent* entry = readdir(proc.get())) {
        const size_t idLength = std::strlen(entry->d_name);
        const int64_t pid = DecimalOf(entry->d_name, idLength);
        if (pid == 0) {
            continue;
        }
        std::memcpy(path, entry->d_name, idLength);
        std::memcpy(path + idLength, "/stat", sizeof "/stat");
        const ssize_t statLength = ReadOnce(procFd, path, stat, sizeof stat);
        std::string_view comm;
        char state;
        std::string_view numbers;
        if (statLength <= 0 ||
            !ParseStat(stat, static_cast<size_t>(statLength), comm, state, numbers)) {
            continue;  // gone since the directory was read
        }
        if (HasExited(state, numbers)) {
            continue;  // exited, waiting to be reaped: not running
        }
        std::string_view name = comm;
        if (comm.size() == kCommLength) {
            std::memcpy(path + idLength, "/cmdline", sizeof "/cmdline");
            ssize_t length = ReadOnce(procFd, path, commandLine, sizeof commandLine);
            if (length == 0 && state == 'Z') {
                path[idLength] = '\0';
                length = ReadLiveThreadCommandLine(procFd, path, commandLine, sizeof commandLine);
            }
            name = ExecutableName(comm, commandLine, length);
        }
        processes.push_back(PxrProcess{pid, std::string(name)});
    }
    return true;
}
