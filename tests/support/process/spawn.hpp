#ifndef STOPWELL_TESTS_SUPPORT_PROCESS_SPAWN_HPP
#define STOPWELL_TESTS_SUPPORT_PROCESS_SPAWN_HPP

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace support {

// Starts `path` with the arguments `argv` (argv[0] included) in a child process and returns its
// pid once the program runs, that is once exec has succeeded. Throws std::runtime_error when
// the program could not be started. The child reads /dev/null; its standard output and error
// go to `outFd` and `errFd`, or stay the test's own when -1. Its environment is `environment`
// ("NAME=value" entries), or the test's own when not given. The child is killed when the test
// process dies, so a crashed test leaves nothing behind. With `user`, the child takes that
// user's uid and gid, without supplementary groups, before exec. The caller reaps the child.
struct SpawnUser {
    uid_t uid;
    gid_t gid;
};
pid_t Spawn(const std::string& path, const std::vector<std::string>& argv, int outFd = -1,
            int errFd = -1,
            const std::optional<std::vector<std::string>>& environment = std::nullopt,
            const std::optional<SpawnUser>& user = std::nullopt);

}  // namespace support

#endif  // STOPWELL_TESTS_SUPPORT_PROCESS_SPAWN_HPP
