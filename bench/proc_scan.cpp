// proc_scan NAME: the least a process-name lookup must do on Linux, as a yardstick for stopwell
// and pgrep. Lists /proc once and reads each /proc/PID/stat once, comparing the name in it with
// NAME. Exits 0 when a process has that name, 1 otherwise.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const char* name = argv[1];
    const std::size_t nameLength = std::strlen(name);
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return 2;
    }
    bool found = false;
    char path[64];
    char stat[256];
    while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') {
            continue;
        }
        std::strcpy(path, entry->d_name);
        std::strcat(path, "/stat");
        const int fd = openat(dirfd(proc), path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        const ssize_t length = read(fd, stat, sizeof stat);
        close(fd);
        if (length <= 0) {
            continue;
        }
        // "PID (comm) S ...": the name lies between the first '(' and the last ')'.
        const char* opening =
            static_cast<const char*>(std::memchr(stat, '(', static_cast<std::size_t>(length)));
        const char* closing =
            static_cast<const char*>(memrchr(stat, ')', static_cast<std::size_t>(length)));
        if (opening == nullptr || closing == nullptr || closing < opening) {
            continue;
        }
        const std::size_t commLength = static_cast<std::size_t>(closing - opening - 1);
        if (commLength == nameLength && std::memcmp(opening + 1, name, nameLength) == 0) {
            found = true;
        }
    }
    closedir(proc);
    return found ? 0 : 1;
}
