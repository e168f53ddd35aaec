// The command line: the prefix test, the tokenizer, and ParseArgument with its timeout texts.
#include "plinth/string.hpp"
#include "stopwell/argument.hpp"
#include "stopwell/command_line_argument.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// argv of the tool followed by `tokens`; a null token stays a null entry.
class Argv {
public:
    explicit Argv(const std::vector<const char*>& tokens) {
        storage_.emplace_back("stopwell");
        for (const char* token : tokens) {
            storage_.emplace_back(token != nullptr ? token : "");
        }
        for (size_t i = 0; i < storage_.size(); ++i) {
            pointers_.push_back(i == 0 || tokens[i - 1] != nullptr ? storage_[i].data() : nullptr);
        }
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(storage_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
};

// Opens up the collections that the tokenizer filled.
struct Tokens : CommandLineArgument {
    using CommandLineArgument::args;
    using CommandLineArgument::CommandLineArgument;
    using CommandLineArgument::options;
};

std::string Show(const std::vector<const char*>& tokens) {
    std::string shown;
    for (const char* token : tokens) {
        shown += token == nullptr ? "(null)" : "'" + std::string(token) + "'";
        shown += ' ';
    }
    return shown.empty() ? "(no tokens)" : shown;
}

TEST(StartsWith, ComparesTheLeadingBytes) {
    struct Case {
        std::string text;
        std::string prefix;
        bool expected;
    };
    const Case cases[] = {
        {"", "", true},
        {"abc", "", true},
        {"", "-", false},
        {"-", "-", true},
        {"--x", "--", true},
        {"-x", "--", false},
        {"x-", "-", false},                                     // later occurrences do not count
        {"ab", "abc", false},                                   // text shorter than the prefix
        {std::string("a\0b", 3), std::string("a\0", 2), true},  // bytes, not C strings
        {"\xff\xfe", "\xff", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(startsWith(c.text, c.prefix), c.expected)
            << "'" << c.text << "' / '" << c.prefix << "'";
    }
}

TEST(CommandLineArgument, TokenizesEveryRow) {
    struct Case {
        std::vector<const char*> tokens;
        std::vector<std::string> args;
        std::map<std::string, std::string> options;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{"X"}, {"X"}, {}},
        {{"X", "--skip-kill"}, {"X"}, {{"skip-kill", "true"}}},
        {{"--skip-kill", "X"}, {}, {{"skip-kill", "X"}}},
        {{"-p", "A", "X", "-s"}, {"X"}, {{"p", "A"}, {"s", "true"}}},
        {{"X", "-t", "A", "--t", "B"}, {"X"}, {{"t", "B"}}},
        {{"X", "--timeout", "-5"}, {"X"}, {{"timeout", "true"}, {"5", "true"}}},
        // A lone dash or double dash names nothing: it closes a pending option.
        {{"X", "-", "Y"}, {"X", "Y"}, {}},
        {{"-x", "-", "Y"}, {"Y"}, {{"x", "true"}}},
        {{"X", "--", "Y"}, {"X", "Y"}, {}},
        {{"X", "--", "-"}, {"X"}, {}},
        {{"X", "---x"}, {"X"}, {{"-x", "true"}}},
        // No clustering, no splitting at '='.
        {{"-abc"}, {}, {{"abc", "true"}}},
        {{"X", "--timeout=5"}, {"X"}, {{"timeout=5", "true"}}},
        // Empty and null tokens are empty texts.
        {{"-p", ""}, {}, {{"p", ""}}},
        {{""}, {""}, {}},
        {{nullptr}, {""}, {}},
        {{"-p", nullptr, "X"}, {"X"}, {{"p", ""}}},
        // Bytes pass unchanged: no trimming, no case folding, no encoding checks.
        {{" X ", "-P", "\xff\xfe"}, {" X "}, {{"P", "\xff\xfe"}}},
        {{"X", "Y", "Z"}, {"X", "Y", "Z"}, {}},
    };
    for (const Case& c : cases) {
        Argv argv(c.tokens);
        const Tokens tokens(argv.argc(), argv.argv());
        EXPECT_EQ(tokens.args, c.args) << Show(c.tokens);
        EXPECT_EQ(tokens.options, c.options) << Show(c.tokens);
        EXPECT_EQ(tokens.size(), c.args.size()) << Show(c.tokens);
    }
}

TEST(CommandLineArgument, NeverLooksAtArgvZeroOrPastArgc) {
    char* argv[] = {nullptr, nullptr};
    const Tokens none(0, argv);
    const Tokens one(1, argv);
    EXPECT_TRUE(none.args.empty() && none.options.empty());
    EXPECT_TRUE(one.args.empty() && one.options.empty());

    char program[] = "-p";
    char value[] = "A";
    char* withProgram[] = {program, value, nullptr};
    const Tokens programOnly(2, withProgram);
    EXPECT_EQ(programOnly.args, std::vector<std::string>{"A"});
    EXPECT_TRUE(programOnly.options.empty());
}

TEST(CommandLineArgument, LooksUpTheLongNameFirst) {
    for (const auto& tokens : {std::vector<const char*>{"-p", "A", "--package", "B"},
                               std::vector<const char*>{"--package", "B", "-p", "A"}}) {
        Argv argv(tokens);
        const CommandLineArgument commandLine(argv.argc(), argv.argv());
        EXPECT_EQ(commandLine.option("package", "p"), "B") << Show(tokens);
        EXPECT_EQ(commandLine.option("p", "package"), "A") << Show(tokens);
    }

    Argv argv({"X", "-s", "-k", "5"});
    const CommandLineArgument commandLine(argv.argc(), argv.argv());
    EXPECT_TRUE(commandLine.hasOption("skip-kill", "s"));
    EXPECT_EQ(commandLine.option("skip-kill", "s"), "true");
    EXPECT_EQ(commandLine.option("timeout", "k"), "5");
    EXPECT_FALSE(commandLine.hasOption("package", "p"));
    EXPECT_TRUE(commandLine.hasOption("s", ""));
    EXPECT_FALSE(commandLine.hasOption("skip-kill", ""));  // an empty short name is not looked up
    EXPECT_THROW(commandLine.option("package", "p"), std::out_of_range);
    EXPECT_EQ(commandLine.arg(0), "X");
}

// A record that no row leaves as it is, so every field that ParseArgument writes shows.
Argument Untouched() {
    Argument argument;
    argument.processName = "untouched";
    argument.hasPackage = true;
    argument.package = "untouched-package";
    argument.target = "untouched-target";
    argument.timeoutMs = 7;
    argument.skipKill = true;
    return argument;
}

Argument WithoutPackage(const std::string& name, bool skipKill) {
    Argument argument = Untouched();
    argument.processName = name;
    argument.hasPackage = false;
    argument.skipKill = skipKill;
    return argument;
}

Argument WithPackage(const std::string& name, const std::string& package, const std::string& target,
                     uint32_t timeoutMs, bool skipKill) {
    Argument argument = WithoutPackage(name, skipKill);
    argument.hasPackage = true;
    argument.package = package;
    argument.target = target;
    argument.timeoutMs = timeoutMs;
    return argument;
}

void ExpectSame(const Argument& actual, const Argument& expected, const std::string& shown) {
    EXPECT_EQ(actual.processName, expected.processName) << shown;
    EXPECT_EQ(actual.hasPackage, expected.hasPackage) << shown;
    EXPECT_EQ(actual.package, expected.package) << shown;
    EXPECT_EQ(actual.target, expected.target) << shown;
    EXPECT_EQ(actual.timeoutMs, expected.timeoutMs) << shown;
    EXPECT_EQ(actual.skipKill, expected.skipKill) << shown;
}

TEST(ParseArgument, FillsTheRecordFromEveryRow) {
    struct Case {
        std::vector<const char*> tokens;
        bool ok;
        Argument expected;
    };
    // clang-format off
    const Case cases[] = {
        // Without a positional argument the record stays as it was.
        {{}, false, Untouched()},
        {{"--skip-kill", "X"}, false, Untouched()},
        {{"-p", "ID", "-s"}, false, Untouched()},
        {{"X"}, true, WithoutPackage("X", false)},
        {{"X", "--skip-kill"}, true, WithoutPackage("X", true)},
        {{"X", "-s", "false"}, true, WithoutPackage("X", true)},
        {{"X", "Y"}, true, WithoutPackage("X", false)},
        {{""}, true, WithoutPackage("", false)},
        // target and timeout count only with the package option, and are not even converted.
        {{"X", "-t", "T", "-k", "5"}, true, WithoutPackage("X", false)},
        {{"X", "-p", "ID"}, true, WithPackage("X", "ID", "ApplicationMain", 30000, false)},
        {{"X", "-p", "ID", "-s"}, true, WithPackage("X", "ID", "ApplicationMain", 30000, true)},
        {{"X", "--package"}, true, WithPackage("X", "true", "ApplicationMain", 30000, false)},
        {{"X", "--package", "ID", "--target", "T", "--timeout", "2"}, true, WithPackage("X", "ID", "T", 2000, false)},
        {{"X", "-p", "A", "--package", "B", "--skip-kill", "-t", "T"}, true, WithPackage("X", "B", "T", 30000, true)},
        {{"X", "-p", "ID", "-t", "T1", "--target", "T2"}, true, WithPackage("X", "ID", "T2", 30000, false)},
        {{"X", "-p", "", "-t", ""}, true, WithPackage("X", "", "", 30000, false)},
    };
    // clang-format on
    for (const Case& c : cases) {
        Argv argv(c.tokens);
        Argument argument = Untouched();
        EXPECT_EQ(ParseArgument(argument, argv.argc(), argv.argv()).run, c.ok) << Show(c.tokens);
        ExpectSame(argument, c.expected, Show(c.tokens));
    }
}

// The signal option has a long name only ("-s" is skip-kill); its value names a signal with or
// without the SIG prefix in any case, or by number. The timeout counts with it as with a package.
TEST(ParseArgument, ReadsTheSignalAndVerboseOptions) {
    struct Case {
        std::vector<const char*> tokens;
        bool hasSignal;
        int signal;
        uint32_t timeoutMs;
        bool verbose;
    };
    const Case cases[] = {
        {{"X"}, false, 0, 7, false},
        {{"X", "-v"}, false, 0, 7, true},
        {{"X", "--verbose"}, false, 0, 7, true},
        {{"X", "--signal", "TERM"}, true, SIGTERM, 30000, false},
        {{"X", "-signal", "SIGTERM", "-k", "2"}, true, SIGTERM, 2000, false},
        {{"X", "--signal", "term", "-v"}, true, SIGTERM, 30000, true},
        {{"X", "--signal", "SigHup"}, true, SIGHUP, 30000, false},
        {{"X", "--signal", "INT"}, true, SIGINT, 30000, false},
        {{"X", "--signal", "QUIT"}, true, SIGQUIT, 30000, false},
        {{"X", "--signal", "usr1"}, true, SIGUSR1, 30000, false},
        {{"X", "--signal", "KILL"}, true, SIGKILL, 30000, false},
        {{"X", "--signal", "15"}, true, 15, 30000, false},
        {{"X", "--signal", "64"}, true, 64, 30000, false},  // a real-time signal, by number
        // Every name that `kill -l` knows, and the real-time signals from either end.
        {{"X", "--signal", "IO"}, true, SIGIO, 30000, false},
        {{"X", "--signal", "POLL"}, true, SIGPOLL, 30000, false},
        {{"X", "--signal", "IOT"}, true, SIGABRT, 30000, false},
        {{"X", "--signal", "PWR"}, true, SIGPWR, 30000, false},
        {{"X", "--signal", "STKFLT"}, true, SIGSTKFLT, 30000, false},
        {{"X", "--signal", "CLD"}, true, SIGCHLD, 30000, false},
        {{"X", "--signal", "SIGWINCH"}, true, SIGWINCH, 30000, false},
        {{"X", "--signal", "RTMIN"}, true, SIGRTMIN, 30000, false},
        {{"X", "--signal", "rtmin+3"}, true, SIGRTMIN + 3, 30000, false},
        {{"X", "--signal", "SIGRTMAX-2"}, true, SIGRTMAX - 2, 30000, false},
        {{"X", "--signal", "RTMAX"}, true, SIGRTMAX, 30000, false},
        {{"X", "--signal", "RTMIN+30"}, true, SIGRTMAX, 30000, false},
    };
    for (const Case& c : cases) {
        Argv argv(c.tokens);
        Argument argument;
        argument.timeoutMs = 7;
        ASSERT_TRUE(ParseArgument(argument, argv.argc(), argv.argv()).run) << Show(c.tokens);
        EXPECT_EQ(argument.hasSignal, c.hasSignal) << Show(c.tokens);
        EXPECT_EQ(argument.signal, c.signal) << Show(c.tokens);
        EXPECT_EQ(argument.timeoutMs, c.timeoutMs) << Show(c.tokens);
        EXPECT_EQ(argument.verbose, c.verbose) << Show(c.tokens);
        EXPECT_FALSE(argument.hasPackage) << Show(c.tokens);
    }
}

// What the tool does not understand it refuses, with one line and status 2, and the record
// stays as it was; help and version answer on standard output; no name is status 1, silently.
TEST(ParseArgument, RefusesWhatItDoesNotUnderstand) {
    struct Case {
        std::vector<const char*> tokens;
        int status;
        const char* error;
        const char* output;  // the beginning of what goes to standard output
    };
    // clang-format off
    const Case cases[] = {
        // Unknown names, misspellings, the "=" form, short options run together.
        {{"X", "--sigal", "TERM"}, 2, "unknown option '--sigal'", ""},
        {{"X", "--signal=TERM"}, 2, "unknown option '--signal=TERM' (the value is a word of its own: '--signal TERM')", ""},
        {{"X", "-k=5", "-p", "ID"}, 2, "unknown option '-k=5' (the value is a word of its own: '-k 5')", ""},
        {{"X", "--nope=1"}, 2, "unknown option '--nope=1'", ""},
        {{"X", "-sv"}, 2, "unknown option '-sv' (short options go one by one: '-s -v')", ""},
        {{"X", "-vx"}, 2, "unknown option '-vx'", ""},
        {{"X", "--sv"}, 2, "unknown option '--sv'", ""},
        {{"X", "--close-window"}, 2, "unknown option '--close-window'", ""},  // no abbreviations
        {{"X", "-c"}, 2, "unknown option '-c'", ""},                          // no short name
        {{"X", "--Signal", "TERM"}, 2, "unknown option '--Signal'", ""},
        {{"X", "-k", "-5", "-p", "ID"}, 2, "unknown option '-5'", ""},
        {{"--help=1"}, 2, "unknown option '--help=1' (the value is a word of its own: '--help 1')", ""},
        {{"X", "--help", "--bogus"}, 2, "unknown option '--bogus'", ""},
        // The signal option needs a value that names a signal.
        {{"X", "--signal"}, 2, "option '--signal' needs a value", ""},
        {{"X", "--signal", "-v"}, 2, "option '--signal' needs a value", ""},
        {{"X", "-signal", "-s"}, 2, "option '-signal' needs a value", ""},
        {{"X", "--signal", "NOPE"}, 2, "unknown signal 'NOPE'", ""},
        {{"X", "--signal", "true"}, 2, "unknown signal 'true'", ""},
        {{"X", "--signal", "0"}, 2, "unknown signal '0'", ""},
        {{"X", "--signal", "65"}, 2, "unknown signal '65'", ""},
        {{"X", "--signal", "015x"}, 2, "unknown signal '015x'", ""},
        {{"X", "--signal", "SIG"}, 2, "unknown signal 'SIG'", ""},
        {{"X", "--signal", "SIGSIGTERM"}, 2, "unknown signal 'SIGSIGTERM'", ""},
        {{"X", "--signal", "TERM "}, 2, "unknown signal 'TERM '", ""},
        {{"X", "--signal", ""}, 2, "unknown signal ''", ""},
        {{"X", "--signal", "RTMIN+0"}, 2, "unknown signal 'RTMIN+0'", ""},
        {{"X", "--signal", "RTMIN+31"}, 2, "unknown signal 'RTMIN+31'", ""},
        {{"X", "--signal", "RTMAX+1"}, 2, "unknown signal 'RTMAX+1'", ""},
        {{"X", "--signal", "RTMIN-1"}, 2, "unknown signal 'RTMIN-1'", ""},
        {{"X", "--signal", "RTMIN+03"}, 2, "unknown signal 'RTMIN+03'", ""},
        // --signal-all alone would leave only SIGKILL.
        {{"X", "--signal-all"}, 2, "option '--signal-all' needs '--signal SIG'", ""},
        // Help and version, with or without a name, before anything else is looked at.
        {{"-h"}, 0, "", "usage: stopwell NAME [options]\n"},
        {{"X", "--help", "--signal", "NOPE"}, 0, "", "usage: stopwell NAME [options]\n"},
        {{"--version"}, 0, "", "stopwell " STOPWELL_VERSION "\n"},
        {{"X", "-version"}, 0, "", "stopwell " STOPWELL_VERSION "\n"},
        // No process name.
        {{}, 1, "", ""},
        {{"-v"}, 1, "", ""},
        {{"--tree", "--exit-status", "-"}, 1, "", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        Argv argv(c.tokens);
        Argument argument = Untouched();
        const CommandLineVerdict verdict = ParseArgument(argument, argv.argc(), argv.argv());
        EXPECT_FALSE(verdict.run) << Show(c.tokens);
        EXPECT_EQ(verdict.status, c.status) << Show(c.tokens);
        EXPECT_EQ(verdict.error, c.error) << Show(c.tokens);
        EXPECT_EQ(verdict.output.substr(0, std::strlen(c.output)), c.output) << Show(c.tokens);
        EXPECT_EQ(verdict.output.empty(), *c.output == '\0') << Show(c.tokens);
        ExpectSame(argument, Untouched(), Show(c.tokens));
    }
}

// The new flags never take a value: the word after one is the process name. The options of the
// first release keep their rules: "-s" takes the word after it.
TEST(ParseArgument, ReadsFlagsWithoutAValue) {
    struct Case {
        std::vector<const char*> tokens;
        const char* name;
        bool tree, signalAll, exitStatus, verbose, skipKill;
    };
    const Case cases[] = {
        {{"-v", "Viewer"}, "Viewer", false, false, false, true, false},
        {{"--verbose", "Viewer"}, "Viewer", false, false, false, true, false},
        {{"--tree", "Viewer", "--signal", "TERM"}, "Viewer", true, false, false, false, false},
        {{"--signal-all", "Viewer", "--signal", "HUP"}, "Viewer", false, true, false, false, false},
        {{"--exit-status", "Viewer"}, "Viewer", false, false, true, false, false},
        {{"-tree", "-exit-status", "-v", "Viewer"}, "Viewer", true, false, true, true, false},
        {{"Viewer", "-s", "Other"}, "Viewer", false, false, false, false, true},
        {{"-v", "-s", "Other", "Viewer"}, "Viewer", false, false, false, true, true},
    };
    for (const Case& c : cases) {
        Argv argv(c.tokens);
        Argument argument;
        ASSERT_TRUE(ParseArgument(argument, argv.argc(), argv.argv()).run) << Show(c.tokens);
        EXPECT_EQ(argument.processName, c.name) << Show(c.tokens);
        EXPECT_EQ(argument.tree, c.tree) << Show(c.tokens);
        EXPECT_EQ(argument.signalAll, c.signalAll) << Show(c.tokens);
        EXPECT_EQ(argument.exitStatus, c.exitStatus) << Show(c.tokens);
        EXPECT_EQ(argument.verbose, c.verbose) << Show(c.tokens);
        EXPECT_EQ(argument.skipKill, c.skipKill) << Show(c.tokens);
    }
}

// Every option of the table shows in the usage text.
TEST(ParseArgument, UsageNamesEveryOption) {
    const std::string usage = UsageText();
    for (const char* name :
         {"-p, --package ID", "-t, --target TARGET", "--signal SIG", "--signal-all", "--tree",
          "--close-windows", "-k, --timeout SECONDS", "-s, --skip-kill", "--exit-status",
          "-v, --verbose", "-h, --help", "--version"}) {
        EXPECT_NE(usage.find(name), std::string::npos) << name << "\n" << usage;
    }
}

// The close-windows option has a long name only; the timeout counts with it as with a package.
TEST(ParseArgument, ReadsTheCloseWindowsOption) {
    struct Case {
        std::vector<const char*> tokens;
        bool closeWindows;
        uint32_t timeoutMs;
    };
    const Case cases[] = {
        {{"X"}, false, 7},
        {{"X", "--close-windows"}, true, 30000},
        {{"X", "-close-windows", "-k", "2"}, true, 2000},
        {{"X", "-s", "--close-windows"}, true, 30000},
    };
    for (const Case& c : cases) {
        Argv argv(c.tokens);
        Argument argument;
        argument.timeoutMs = 7;
        ASSERT_TRUE(ParseArgument(argument, argv.argc(), argv.argv()).run) << Show(c.tokens);
        EXPECT_EQ(argument.closeWindows, c.closeWindows) << Show(c.tokens);
        EXPECT_EQ(argument.timeoutMs, c.timeoutMs) << Show(c.tokens);
    }
}

TEST(ParseArgument, ConvertsTimeoutSecondsToMilliseconds) {
    struct Case {
        const char* text;  // null: the option without a value
        uint32_t timeoutMs;
    };
    const Case cases[] = {
        {"2.5", 2500},
        {"2.01", 2009},  // 2.01 * 1000.0 lies just below 2010 and is truncated
        {"0.0004", 0},
        {"1e1", 10000},
        {"0x10", 16000},
        {" 3", 3000},  // leading white space is skipped
        {"4294967", 4294967000u},
        // Anything left after the number, or no number at all, gives 0.
        {"3 ", 0},
        {"5s", 0},
        {"abc", 0},
        {"", 0},
        {"true", 0},
        {nullptr, 0},
        // Outside 0..4294967295 the milliseconds are held to the range.
        {"4294968", 4294967295u},
        {"0x1p32", 4294967295u},
        {"1e300", 4294967295u},
        {"1e999", 4294967295u},  // out of range for a double: infinity
        {"inf", 4294967295u},
        {"INFINITY", 4294967295u},
        {"nan", 0},
        {" -nan", 0},
        {" -5", 0},
        {" -inf", 0},
        {" -0.0005", 0},
        {"1e-400", 0},
    };
    for (const Case& c : cases) {
        std::vector<const char*> tokens{"X", "-p", "ID", "-k"};
        if (c.text != nullptr) {
            tokens.push_back(c.text);
        }
        Argv argv(tokens);
        Argument argument;
        ASSERT_TRUE(ParseArgument(argument, argv.argc(), argv.argv()).run) << Show(tokens);
        EXPECT_EQ(argument.timeoutMs, c.timeoutMs) << Show(tokens);
    }
}

}  // namespace
