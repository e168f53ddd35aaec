/*
 * Writes two scripts and a copy of sleep into one directory and starts a child from each, with the
 * scripts run by their #! interpreters.
 */
#include "support/process/long_names.hpp"

#include <sys/stat.h>  // mkfifo

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/process/unique_name.hpp"

namespace support {

namespace {

void WriteExecutable(const std::string& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the file is no longer open
    // for writing when it is executed.
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace

LongNamedChildren::LongNamedChildren() : files_("stopwell-names") {
    // The shell reads a line from a fifo that nobody writes: it waits without a child process.
    const std::string fifo = files_.path() + "/fifo";
    if (mkfifo(fifo.c_str(), 0600) != 0) {
        throw std::runtime_error("mkfifo " + fifo + ": " + std::strerror(errno));
    }
    const std::string plain = files_.path() + "/plain";
    // Opening the fifo with <> gives the shell a writing end too, so the open does not block and
    // the read meets no end of file.
    WriteExecutable(plain, "#!/bin/sh\nread line <> " + fifo + "\n");
    const std::string withOption = files_.path() + "/option";
    WriteExecutable(withOption, "#!/usr/bin/tail -f\n");
    const std::string program = UniqueName(30);
    const std::string copy = files_.path() + "/" + program;
    std::filesystem::copy_file("/bin/sleep", copy);

    ChildOptions otherArgvZero;
    otherArgvZero.argv0 = "renamed";
    // The accessors index children_ by this order.
    children_.emplace_back(UniqueName(30), plain);
    children_.emplace_back(UniqueName(40), withOption);
    children_.emplace_back(program, copy, std::vector<std::string>{"300"}, otherArgvZero);
}

}  // namespace support
