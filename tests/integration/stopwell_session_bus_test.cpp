// -p on the session bus, end to end: the real stopwell against a real GApplication editor
// (mousepad, bus name org.xfce.mousepad) in a desktop session of the test's own, with a private
// session bus and an X server. The editor has a fixed name, so it runs as a link under a
// made-up name, and stopwell is given only that made-up name; every other process is a made-up
// name of the test's too. Nothing serves the bridge: stopwell looks for it in an empty runtime
// directory. The cases as another user run as made-up uids whose user database comes from
// nss_wrapper files of the test's, never from /etc/passwd.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/desktop/desktop_session.hpp"
#include "support/process/environment.hpp"
#include "support/process/run_program.hpp"
#include "support/process/temp_dir.hpp"
#include "support/process/timing.hpp"
#include "support/process/unique_name.hpp"

namespace {

using namespace std::chrono_literals;
using support::ChildProcess;
using support::DesktopOptions;
using support::DesktopSession;
using support::UniqueName;

constexpr const char* kStopwell = STOPWELL_BUILD_DIR "/bin/stopwell";
constexpr const char* kEditor = "/usr/bin/mousepad";
constexpr const char* kEditorId = "org.xfce.mousepad";
constexpr const char* kNssWrapper = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so";
// Starting an editor, or a process ending once asked, can take seconds on a loaded machine.
constexpr auto kStartLimit = 30s;
constexpr auto kEndLimit = 20s;
// How long a process that must survive is watched after stopwell has ended.
constexpr auto kSurvival = 500ms;

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

void Measured(const std::string& text) {
    std::cout << "[ measured ] " << text << std::endl;
}

// One run of stopwell, and how long it took.
struct StopwellRun {
    support::ProgramResult result;
    long long milliseconds = 0;
};

// Runs stopwell with `args`, in a runtime directory where nothing serves the bridge, as root
// or, with `asUser`, through setpriv as that uid and gid. It must end by itself with status 0.
StopwellRun Stopwell(const std::vector<std::string>& args,
                     const std::optional<support::SpawnUser>& asUser = std::nullopt) {
    const support::TempDir runtime("stopwell-bus-runtime");
    chmod(runtime.path().c_str(), 0777);
    std::string program = kStopwell;
    std::vector<std::string> argv = args;
    if (asUser) {
        program = "/usr/bin/setpriv";
        argv = {"--reuid=" + std::to_string(asUser->uid), "--regid=" + std::to_string(asUser->gid),
                "--clear-groups", kStopwell};
        argv.insert(argv.end(), args.begin(), args.end());
    }
    StopwellRun run;
    const auto start = std::chrono::steady_clock::now();
    run.result = support::RunProgram(program, argv, 60s,
                                     support::EnvironmentWith("XDG_RUNTIME_DIR", runtime.path()));
    run.milliseconds = support::Milliseconds(std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(run.result.finished) << "stopwell still running after 60 s";
    EXPECT_EQ(run.result.exitCode(), 0) << run.result.err;
    return run;
}

bool Says(const StopwellRun& run, const std::string& text) {
    return run.result.err.find(text) != std::string::npos;
}

// The editor in `session` under a made-up name, once it has its window (and so its bus name).
ChildProcess StartEditor(const DesktopSession& session) {
    ChildProcess editor = session.start(UniqueName(24, "sw-edit-"), kEditor);
    EXPECT_TRUE(session.waitForWindows(editor.pid(), 1, kStartLimit)) << "no editor window";
    return editor;
}

// Whether one of the windows of `pid` is the editor's "Save Changes" dialog.
bool ShowsSaveDialog(const DesktopSession& session, pid_t pid) {
    for (const std::string& window : session.windows(pid)) {
        if (session.windowName(window).find("Save") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A user made up for one test: an unused uid, named in passwd and group files of nss_wrapper's
// that the bus and the editor read in place of the system's.
class MadeUpUser {
public:
    explicit MadeUpUser(uid_t offset = 0) {
        std::mt19937 random{std::random_device{}()};
        ids_.uid = ids_.gid =
            61000 + std::uniform_int_distribution<uid_t>(0, 3000)(random) + offset;
        chmod(files_.path().c_str(), 0755);
        const std::string name = UniqueName(12, "u");
        Write("passwd", name + ":x:" + std::to_string(ids_.uid) + ":" + std::to_string(ids_.gid) +
                            ":Made Up:" + files_.path() + ":/bin/sh\n");
        Write("group", name + ":x:" + std::to_string(ids_.gid) + ":\n");
    }

    const support::SpawnUser& ids() const { return ids_; }
    std::vector<std::string> environment() const {
        return {std::string("LD_PRELOAD=") + kNssWrapper,
                "NSS_WRAPPER_PASSWD=" + files_.path() + "/passwd",
                "NSS_WRAPPER_GROUP=" + files_.path() + "/group"};
    }

private:
    void Write(const std::string& file, const std::string& text) {
        std::ofstream(files_.path() + "/" + file) << text;
        chmod((files_.path() + "/" + file).c_str(), 0644);
    }

    support::TempDir files_{"stopwell-user"};
    support::SpawnUser ids_{};
};

// Nothing unsaved: the editor quits by itself as soon as it is asked, and stopwell, which would
// wait 20 s, ends right after it.
TEST(SessionBus, TheEditorClosesByItself) {
    for (const bool windowManager : {false, true}) {
        DesktopOptions options;
        options.windowManager = windowManager;
        const DesktopSession session(options);
        ChildProcess editor = StartEditor(session);
        const StopwellRun run = Stopwell({editor.name(), "-p", kEditorId, "-k", "20", "-v"});
        ASSERT_TRUE(editor.waitForExit(kEndLimit));
        EXPECT_EQ(editor.exitCode(), 0) << "ended by a signal, not by itself";
        EXPECT_TRUE(Says(run, "nothing serves org.xfce.mousepad")) << run.result.err;
        EXPECT_TRUE(Says(run, "asked org.xfce.mousepad (owner pid " + std::to_string(editor.pid()) +
                                  ") on " + session.busAddress() + " to quit: it replied"))
            << run.result.err;
        EXPECT_TRUE(Says(run, "no process named " + editor.name() + " is left")) << run.result.err;
        EXPECT_LT(run.milliseconds, 15000) << "stopwell waited for the timeout";
        Measured(std::string(windowManager ? "with" : "without") +
                 " a window manager: the editor closed by itself, stopwell ran " +
                 std::to_string(run.milliseconds) + " ms");
    }
}

// Unsaved text: the editor asks its user with a dialog and does not answer the request. The
// request counts as received after the reply deadline; the wait runs to the timeout; -s leaves
// the editor running with its dialog, and without -s the force stage ends it.
TEST(SessionBus, AnEditorWithUnsavedTextKeepsItsDialogUntilTheTimeout) {
    const DesktopSession session;
    ChildProcess editor = StartEditor(session);
    ASSERT_TRUE(session.typeInto(editor.pid(), "unsaved words"));

    const StopwellRun kept = Stopwell({editor.name(), "-p", kEditorId, "-k", "2", "-s", "-v"});
    EXPECT_TRUE(Says(kept, "to quit: no reply within 1000 ms, taken as received"))
        << kept.result.err;
    EXPECT_TRUE(Says(kept, "the timeout has passed")) << kept.result.err;
    EXPECT_GE(kept.milliseconds, 2000);
    EXPECT_FALSE(editor.waitForExit(kSurvival)) << "-s must leave the editor running";
    EXPECT_TRUE(support::Eventually([&] { return ShowsSaveDialog(session, editor.pid()); }, 10s))
        << "no Save dialog";
    Measured("unsaved text, -k 2 -s: the dialog stays, stopwell ran " +
             std::to_string(kept.milliseconds) + " ms");

    const StopwellRun forced = Stopwell({editor.name(), "-p", kEditorId, "-k", "1", "-v"});
    ASSERT_TRUE(editor.waitForExit(kEndLimit));
    EXPECT_TRUE(editor.killedBy(SIGKILL)) << forced.result.err;
}

// The name is asked only of its owner when that is a process of the name or descends from one:
// an editor of another name keeps running, unasked.
TEST(SessionBus, ANameOwnedByAnotherProgramIsNotAsked) {
    const DesktopSession session;
    ChildProcess editor = StartEditor(session);
    ChildProcess other = session.start(UniqueName(24, "sw-other-"), "/bin/sleep", {"600"});

    const StopwellRun run = Stopwell({other.name(), "-p", kEditorId, "-k", "5", "-v"});
    EXPECT_TRUE(Says(run, "org.xfce.mousepad on " + session.busAddress() + " belongs to pid " +
                              std::to_string(editor.pid()) +
                              ", which is no process of the name nor descends from one; not "
                              "asked"))
        << run.result.err;
    EXPECT_LT(run.milliseconds, 4000) << "nothing was asked, so there is no wait";
    ASSERT_TRUE(other.waitForExit(kEndLimit));
    EXPECT_TRUE(other.killedBy(SIGKILL));
    EXPECT_FALSE(editor.waitForExit(kSurvival)) << "the editor was asked to quit";
}

// A name that no one owns is not started in order to be closed, although the bus knows a
// service that would start it (which the control call at the end shows).
TEST(SessionBus, AnIdNoOneOwnsStartsNothing) {
    const DesktopSession session;
    const std::string id = "org.stopwell.Test." + UniqueName(16, "T");
    const std::string marker = session.home() + "/started";
    const std::string services = session.home() + "/.local/share/dbus-1/services";
    ASSERT_EQ(support::RunProgram("/bin/mkdir", {"-p", services}).exitCode(), 0);
    std::ofstream(services + "/" + id + ".service")
        << "[D-BUS Service]\nName=" << id << "\nExec=/usr/bin/touch " << marker << "\n";
    ChildProcess sleeper = session.start(UniqueName(24, "sw-sleep-"), "/bin/sleep", {"600"});

    const StopwellRun run = Stopwell({sleeper.name(), "-p", id, "-k", "5", "-v"});
    EXPECT_TRUE(Says(run, "no one owns " + id + " on " + session.busAddress() +
                              "; nothing asked, nothing started"))
        << run.result.err;
    ASSERT_TRUE(sleeper.waitForExit(kEndLimit));
    std::this_thread::sleep_for(kSurvival);
    EXPECT_FALSE(Exists(marker)) << "the bus started " << id;

    // The same name asked by a caller that lets the bus start services: it starts.
    support::RunProgram("/usr/bin/dbus-send",
                        {"--bus=" + session.busAddress(), "--type=method_call", "--dest=" + id, "/",
                         "org.freedesktop.DBus.Peer.Ping"},
                        10s);
    EXPECT_TRUE(support::Eventually([&] { return Exists(marker); }, 10s))
        << "the control call did not start the service either";
}

// No bus at the address of the process's environment, or an address that is no local socket
// (one that would run a program): one report line, and the run goes on to the force stage
// without a wait. The same without a bus in the user's runtime directory, below.
TEST(SessionBus, WithoutABusTheRunGoesOn) {
    const support::TempDir nowhere("stopwell-nobus");
    const std::string marker = nowhere.path() + "/ran";
    struct Case {
        std::string address;
        std::string line;
    };
    const Case cases[] = {
        {"unix:path=" + nowhere.path() + "/bus", ": ENOENT"},
        {"unixexec:path=/usr/bin/touch,argv1=" + marker, ": not a unix socket address"},
        {"tcp:host=127.0.0.1,port=9", ": not a unix socket address"},
    };
    for (const Case& c : cases) {
        support::ChildOptions options;
        options.environment = support::EnvironmentWith("DBUS_SESSION_BUS_ADDRESS", c.address);
        ChildProcess sleeper(UniqueName(), "/bin/sleep", {"600"}, options);
        const StopwellRun run = Stopwell({sleeper.name(), "-p", kEditorId, "-k", "20", "-v"});
        EXPECT_TRUE(Says(run, "no session bus at " + c.address + c.line)) << run.result.err;
        EXPECT_LT(run.milliseconds, 15000) << "nothing was asked, so there is no wait";
        ASSERT_TRUE(sleeper.waitForExit(kEndLimit));
        EXPECT_TRUE(sleeper.killedBy(SIGKILL)) << c.address;
    }
    EXPECT_FALSE(Exists(marker)) << "the address ran a program";
}

TEST(SessionBus, WithoutABusInTheUsersRuntimeDirectoryTheRunGoesOn) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "starts a process as a made-up uid: needs root";
    }
    const MadeUpUser user;
    const std::string runtimeBus = "/run/user/" + std::to_string(user.ids().uid) + "/bus";
    ASSERT_FALSE(Exists(runtimeBus));
    support::ChildOptions options;
    options.environment = std::vector<std::string>{"PATH=/usr/bin:/bin"};
    options.user = user.ids();
    ChildProcess sleeper(UniqueName(), "/bin/sleep", {"600"}, options);
    const StopwellRun run = Stopwell({sleeper.name(), "-p", kEditorId, "-k", "20", "-v"});
    EXPECT_TRUE(Says(run, "no session bus at unix:path=" + runtimeBus + ": ENOENT"))
        << run.result.err;
    ASSERT_TRUE(sleeper.waitForExit(kEndLimit));
    EXPECT_TRUE(sleeper.killedBy(SIGKILL));
}

// A user's editor, their bus and their session, under a made-up uid, and stopwell run as root
// the way sudo runs it: the request reaches the editor through the user's bus, made by a child
// that has become the user. Another user's stopwell does not ask that bus; the user's own does.
TEST(SessionBus, RootReachesAUsersEditorThroughTheirBus) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "runs a session as a made-up uid: needs root";
    }
    const MadeUpUser user;
    const MadeUpUser stranger(4000);
    DesktopOptions options;
    options.user = user.ids();
    options.environment = user.environment();
    const DesktopSession session(options);

    ChildProcess editor = StartEditor(session);
    const StopwellRun strangers =
        Stopwell({editor.name(), "-p", kEditorId, "-k", "2", "-s", "-v"}, stranger.ids());
    EXPECT_TRUE(Says(strangers, "the session bus of uid " + std::to_string(user.ids().uid) +
                                    " (pids " + std::to_string(editor.pid()) +
                                    ") is not asked: only root asks another user's bus"))
        << strangers.result.err;
    EXPECT_FALSE(editor.waitForExit(kSurvival)) << "another user's stopwell reached the editor";

    const StopwellRun asRoot = Stopwell({editor.name(), "-p", kEditorId, "-k", "20", "-v"});
    ASSERT_TRUE(editor.waitForExit(kEndLimit));
    EXPECT_EQ(editor.exitCode(), 0) << asRoot.result.err;
    EXPECT_TRUE(Says(asRoot, "to quit: it replied")) << asRoot.result.err;
    Measured("root and the user's editor: closed by itself, stopwell ran " +
             std::to_string(asRoot.milliseconds) + " ms");

    ChildProcess second = StartEditor(session);
    const StopwellRun own =
        Stopwell({second.name(), "-p", kEditorId, "-k", "20", "-v"}, user.ids());
    ASSERT_TRUE(second.waitForExit(kEndLimit));
    EXPECT_EQ(second.exitCode(), 0) << own.result.err;
    EXPECT_TRUE(Says(own, "to quit: it replied")) << own.result.err;
}

}  // namespace
