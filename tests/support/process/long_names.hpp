#ifndef STOPWELL_TESTS_SUPPORT_PROCESS_LONG_NAMES_HPP
#define STOPWELL_TESTS_SUPPORT_PROCESS_LONG_NAMES_HPP

#include <string>
#include <vector>

#include "support/process/child_process.hpp"
#include "support/process/temp_dir.hpp"

namespace support {

// Children whose full name is longer than the kernel's 15 bytes and is not the file name of
// their argv[0], each under a made-up name of 30 bytes or more; their files live in a directory
// of the object's own. None of them starts a process of its own.
class LongNamedChildren {
public:
    LongNamedChildren();

    // A shell script: its interpreter is given the script's path as first argument.
    ChildProcess& script() { return children_[0]; }
    // A script whose "#!" line passes an option to its interpreter before the path.
    ChildProcess& scriptWithOption() { return children_[1]; }
    // A copy of sleep under the name, which sets its argv[0] to another word.
    ChildProcess& ownArgvZero() { return children_[2]; }
    std::vector<ChildProcess>& all() { return children_; }

private:
    TempDir files_;
    std::vector<ChildProcess> children_;
};

}  // namespace support

#endif  // STOPWELL_TESTS_SUPPORT_PROCESS_LONG_NAMES_HPP
