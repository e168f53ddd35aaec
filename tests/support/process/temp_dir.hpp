#ifndef STOPWELL_TESTS_SUPPORT_PROCESS_TEMP_DIR_HPP
#define STOPWELL_TESTS_SUPPORT_PROCESS_TEMP_DIR_HPP

#include <string>

namespace support {

// A fresh directory under /tmp (mode 0700), removed with everything in it when the object goes.
class TempDir {
public:
    // Throws std::runtime_error when the directory cannot be made.
    explicit TempDir(const std::string& stem = "stopwell-test");
    TempDir(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    TempDir& operator=(TempDir&&) = delete;
    ~TempDir();

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace support

#endif  // STOPWELL_TESTS_SUPPORT_PROCESS_TEMP_DIR_HPP
