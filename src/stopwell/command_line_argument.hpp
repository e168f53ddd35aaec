#ifndef STOPWELL_SRC_STOPWELL_COMMAND_LINE_ARGUMENT_HPP
#define STOPWELL_SRC_STOPWELL_COMMAND_LINE_ARGUMENT_HPP

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

// The command line as positional arguments and a map of options. Knows no option names:
// every token is accepted, nothing fails, nothing is printed.
//
// Tokens: one beginning with "-" names an option (one or two leading dashes dropped); the
// token after it is its value unless that token begins with "-" too, or the option is one of
// the caller's `flags`, which never take a value; an option without a value holds "true"; a
// later value of the same name replaces the earlier one. Every other token is positional.
// argv[0] is never looked at; a null entry counts as the empty text.
class CommandLineArgument {
public:
    CommandLineArgument(int argc, char** argv, const std::set<std::string>& flags = {});
    virtual ~CommandLineArgument() = default;

    // Number of positional arguments.
    size_t size() const;
    // The positional argument at `index`; the caller keeps `index` below size().
    const std::string& arg(size_t index) const;
    // Whether the option was given under its long name, or under its short name when that
    // is not empty.
    bool hasOption(const std::string& longName, const std::string& shortName) const;
    // The value under the long name when given, else the one under the short name; the caller
    // asks hasOption() with the same names first (std::out_of_range otherwise).
    const std::string& option(const std::string& longName, const std::string& shortName) const;

protected:
    std::vector<std::string> args;               // positional arguments, in command-line order
    std::map<std::string, std::string> options;  // option name to value; no name is empty

private:
    void parse(int argc, char** argv, const std::set<std::string>& flags);
};

#endif  // STOPWELL_SRC_STOPWELL_COMMAND_LINE_ARGUMENT_HPP
