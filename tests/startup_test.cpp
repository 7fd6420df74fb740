#include "core/startup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "base/log.h"
#include "base/options.h"
#include "platform/plat.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("VELL_VIDEO", "headless", 1);
        setenv("VELL_AUDIO", "silent", 1);
        option_clear();
        log_set_echo(0);
        reset_mode();
        render_width = 640;
        render_height = 480;
    }
    void TearDown() override {
        option_clear();
        log_set_echo(0);
        reset_mode();
        render_width = 640;
        render_height = 480;
        unsetenv("VELL_INSTANCE_LOCK");
        unsetenv("VELL_LOG");
    }
    static void reset_mode() {
        app_state.setup_mode = 0;
        mode_windowed = 0;
        mode_secondary = 1;
    }
    // A folder of this test's own: its lock file never meets a real running show, and it holds
    // no vellantrope.dat.
    TempDir scratch{TempDir::stay};
    std::string lock_path() const { return scratch.file("instance.lock"); }
};

TEST_F(Startup, ModeParameterTable) {
    struct Row {
        std::vector<const char*> args;  // after the program name
        int setup_mode, windowed, secondary;
        const char* mode_line;  // the last built-in option line
    } rows[] = {
        {{"0"}, 0, 1, 1, "gui_windowed"},
        {{"1"}, 0, 0, 0, "display_primary"},
        {{"2"}, 0, 0, 1, "display_secondary"},
        {{""}, 1, 0, 1, "display_secondary"},
        {{"3"}, 1, 0, 1, "display_secondary"},
        {{"x"}, 1, 0, 1, "display_secondary"},
        {{}, 1, 0, 1, "display_secondary"},
        {{"0", "extra"}, 0, 1, 1, "gui_windowed"},
        {{"0 1"}, 1, 0, 1, "display_secondary"},  // one quoted word
        {{"01"}, 1, 0, 1, "display_secondary"},
    };
    for (const Row& r : rows) {
        reset_mode();
        option_clear();
        std::vector<char*> argv = {(char*)"vellantrope"};
        for (const char* a : r.args) argv.push_back((char*)a);
        std::string params = startup_parameters((int)argv.size(), argv.data());
        startup_mode_parameter(argv.size() > 1 ? params.c_str() : nullptr);
        std::string what = r.args.empty() ? "<none>" : "[" + params + "]";
        EXPECT_EQ(app_state.setup_mode, r.setup_mode) << what;
        EXPECT_EQ(mode_windowed, r.windowed) << what;
        EXPECT_EQ(mode_secondary, r.secondary) << what;
        option_add("log");
        config_load("vellantrope.ini");
        ASSERT_EQ(option_count, 27);
        EXPECT_STREQ(option_rows[26].name, r.mode_line) << what;
    }
}

TEST_F(Startup, ParametersAreJoinedAsACommandLine) {
    char* argv[] = {(char*)"vellantrope", (char*)"0", (char*)"", (char*)"a b"};
    EXPECT_EQ(startup_parameters(4, argv), "0 \"\" \"a b\"");
    EXPECT_EQ(startup_parameters(1, argv), "");
}

TEST_F(Startup, AppPathIsTheLowerCasedDirectoryAndTheProgramName) {
    struct Row {
        const char* cwd;
        const char* exe;
        const char* want;
    } rows[] = {
        {"/Work/Show", "/opt/Vell/Vellantrope", "/work/show/vellantrope"},
        {"/work/show/", "/work/build/vellantrope", "/work/show/vellantrope"},  // trailing separator kept once
        {"/", "/x/vellantrope", "/vellantrope"},
        {"", "vellantrope", "/vellantrope"},
    };
    for (const Row& r : rows) {
        startup_app_path(r.cwd, r.exe);
        EXPECT_STREQ(app_path, r.want) << r.cwd;
    }
}

TEST_F(Startup, RenderSizeFromOptionsValidated) {
    struct Row {
        std::vector<const char*> lines;
        bool builtin;
        int width, height;
        bool refused;
    } rows[] = {
        {{}, false, 640, 480, false},  // without the built-in lines the size stays
        {{}, true, 1280, 720, false},
        {{"res_x=640", "res_y=360"}, true, 640, 360, false},  // earlier rows win
        {{"resolution_x=1920", "resolution_y=1080"}, true, 1920, 1080, false},
        {{"res_x=800", "resolution_x=1024"}, true, 1024, 720, false},
        {{"res_x=1000"}, true, 1280, 720, true},  // not a multiple of 16
        {{"res_x=0"}, true, 1280, 720, true},
        {{"res_y=-5"}, true, 1280, 720, true},
        {{"res_x=4096"}, true, 1280, 720, true},
        {{"res_y=2000"}, true, 1280, 720, true},
        {{"res_x=abc"}, true, 1280, 720, true},
        {{"res_x=16", "res_y=1"}, true, 16, 1, false},
        {{"res_x=2560", "res_y=1920"}, true, 2560, 1920, false},
    };
    log_set_echo(1);
    for (const Row& r : rows) {
        option_clear();
        render_width = 640;
        render_height = 480;
        for (const char* line : r.lines) option_add(line);
        if (r.builtin) config_load("vellantrope.ini");
        testing::internal::CaptureStderr();
        startup_render_size();
        std::string err = testing::internal::GetCapturedStderr();
        std::string what = r.lines.empty() ? "<none>" : r.lines[0];
        EXPECT_EQ(render_width, r.width) << what;
        EXPECT_EQ(render_height, r.height) << what;
        EXPECT_EQ(err.find("render size") != std::string::npos, r.refused) << what << ": " << err;
    }
}

// The lock's folder and mode, and a link in its place.
TEST_F(Startup, InstanceLockIsTheUsersOwnAndNoLinkIsFollowed) {
    struct SavedEnv {
        std::string name;
        bool had;
        std::string value;
    };
    std::vector<SavedEnv> saved;
    for (const char* name : {"VELL_INSTANCE_LOCK", "XDG_RUNTIME_DIR", "HOME"}) {
        const char* v = plat_env(name);
        saved.push_back({name, v != nullptr, v ? v : ""});
    }
    std::string base = testing::TempDir() + "vell_lock_" + std::to_string(getpid());
    std::string home = base + "/home", run = base + "/run", other = base + "/other";
    for (const std::string& d : {base, home, run, other}) mkdir(d.c_str(), 0755);
    unsetenv("VELL_INSTANCE_LOCK");
    auto mode_of = [](const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 0777) : -1;
    };

    // no runtime folder: a folder of the user's own under the home folder
    unsetenv("XDG_RUNTIME_DIR");
    setenv("HOME", home.c_str(), 1);
    int held = plat_instance_create("Pellox Vellantrope");
    EXPECT_GE(held, 0);
    EXPECT_EQ(mode_of(home + "/.vellantrope"), 0700);
    EXPECT_EQ(mode_of(home + "/.vellantrope/Pellox_Vellantrope.lock"), 0600);
    EXPECT_EQ(plat_instance_create("Pellox Vellantrope"), -1);
    plat_instance_close(held);

    // the runtime folder when there is one
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    held = plat_instance_create("Pellox Vellantrope");
    EXPECT_GE(held, 0);
    EXPECT_EQ(mode_of(run + "/Pellox_Vellantrope.lock"), 0600);
    plat_instance_close(held);

    // a link planted in the lock's place is not followed: no guard, and nothing made at its target
    unlink((run + "/Pellox_Vellantrope.lock").c_str());
    ASSERT_EQ(symlink((other + "/planted").c_str(), (run + "/Pellox_Vellantrope.lock").c_str()), 0);
    EXPECT_EQ(plat_instance_create("Pellox Vellantrope"), -2);
    EXPECT_EQ(mode_of(other + "/planted"), -1);
    // nor is a link in place of the home folder's lock folder
    unsetenv("XDG_RUNTIME_DIR");
    std::string home2 = base + "/home2";
    mkdir(home2.c_str(), 0755);
    ASSERT_EQ(symlink(other.c_str(), (home2 + "/.vellantrope").c_str()), 0);
    setenv("HOME", home2.c_str(), 1);
    EXPECT_EQ(plat_instance_create("Pellox Vellantrope"), -2);
    EXPECT_EQ(mode_of(other + "/Pellox_Vellantrope.lock"), -1);

    for (const SavedEnv& e : saved) {
        if (e.had)
            setenv(e.name.c_str(), e.value.c_str(), 1);
        else
            unsetenv(e.name.c_str());
    }
    std::string cmd = "rm -rf '" + base + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

// vell_main in this process: the test program holds no data pack, so start-up ends at the pack.
TEST_F(Startup, SecondInstanceLeavesAtOnceNamingTheLockFile) {
    setenv("VELL_INSTANCE_LOCK", lock_path().c_str(), 1);
    int held = plat_instance_create(INSTANCE_EVENT_NAME);
    ASSERT_GE(held, 0);
    char* argv[] = {(char*)"vellantrope", (char*)"0"};
    testing::internal::CaptureStderr();
    int code = vell_main(2, argv);
    std::string err = testing::internal::GetCapturedStderr();
    plat_instance_close(held);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(err.find(PACK_FATAL_TEXT), std::string::npos) << err;  // no message box
    EXPECT_EQ(err, "another instance runs: its lock file " + lock_path() + " is taken; this start ends\n");
}

TEST_F(Startup, MissingPackIsFatalWithANonZeroCode) {
    setenv("VELL_INSTANCE_LOCK", lock_path().c_str(), 1);
    std::string cwd = plat_current_dir();
    ASSERT_EQ(chdir(scratch.path().c_str()), 0);  // no vellantrope.dat here
    char* argv[] = {(char*)"vellantrope", (char*)"0"};
    testing::internal::CaptureStderr();
    int code = vell_main(2, argv);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_EQ(code, EXIT_PACK_FATAL);
    EXPECT_NE(err.find(PACK_FATAL_TEXT), std::string::npos) << err;
    EXPECT_NE(err.find(PACK_FATAL_CAPTION), std::string::npos) << err;
    // after the fatal text, the files looked at
    const std::string why = "no data pack: none appended to " + plat_exe_path() + ", and no vellantrope.dat in " +
                            scratch.path() + "\n";
    ASSERT_GE(err.size(), why.size()) << err;
    EXPECT_EQ(err.substr(err.size() - why.size()), why) << err;
    // the instance lock was given back
    int again = plat_instance_create(INSTANCE_EVENT_NAME);
    EXPECT_GE(again, 0);
    plat_instance_close(again);
}

// Starts the real program with `args` (none: no parameter) and stdout into out_file (empty:
// /dev/null); returns its exit code, or -1 when it did not end in time.
int run_program(const std::vector<std::string>& args, const std::string& err_file, const std::string& out_file = "") {
    std::string program = std::string(VELL_BINARY_DIR) + "/vellantrope";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out_file.empty())
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv = {(char*)program.c_str()};
    for (const std::string& a : args) argv.push_back((char*)a.c_str());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -2;
    // a guard against a hang, not a speed measurement
    for (int i = 0; i < 2000; i++) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(Startup, RealProgramStartedTwiceSecondExitsWithZero) {
    std::string program = std::string(VELL_BINARY_DIR) + "/vellantrope";
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << program;
    setenv("VELL_INSTANCE_LOCK", lock_path().c_str(), 1);
    setenv("VELL_LOG", "stderr", 1);  // so that a start that went on would show in its log
    // the first instance: this test holds the event as a running show would
    int held = plat_instance_create(INSTANCE_EVENT_NAME);
    ASSERT_GE(held, 0);
    std::string err_file = scratch.file("second.err");
    for (const char* mode : {"0", "1", "x"}) {
        int code = run_program({mode}, err_file);
        EXPECT_EQ(code, 0) << "mode " << mode;
        std::string err = file_text(err_file);
        EXPECT_EQ(err.find(PACK_FATAL_TEXT), std::string::npos) << "mode " << mode << ": " << err;
        EXPECT_NE(err.find("params: "), std::string::npos) << "mode " << mode << ": " << err;  // it did start
        EXPECT_EQ(err.find("> engine < init"), std::string::npos) << "mode " << mode << ": " << err;
        EXPECT_NE(err.find("another instance runs: its lock file " + lock_path() + " is taken"), std::string::npos)
            << "mode " << mode << ": " << err;
    }
    plat_instance_close(held);
}

// The environment of a child with no display to be found: no X or Wayland server named, and a
// runtime folder without a Wayland socket. Restores the test's own on destruction.
struct NoDisplayEnv {
    std::vector<std::pair<std::string, std::string>> saved;
    explicit NoDisplayEnv(const std::string& empty_runtime) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "VELL_VIDEO", "SDL_VIDEODRIVER"}) {
            const char* v = plat_env(name);
            saved.push_back({name, v ? v : std::string("\x01")});
            unsetenv(name);
        }
        setenv("XDG_RUNTIME_DIR", empty_runtime.c_str(), 1);
    }
    ~NoDisplayEnv() {
        for (const auto& [name, value] : saved) {
            if (value == "\x01")
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
    }
};

// --help, -h and --version answer on stdout before anything else: no window (the video system,
// which would complain on stderr without a display, is not started) and no lock (the one this test
// holds is not met).
TEST_F(Startup, RealProgramAnswersHelpAndVersionWithoutWindowOrLock) {
    setenv("VELL_INSTANCE_LOCK", lock_path().c_str(), 1);
    int held = plat_instance_create(INSTANCE_EVENT_NAME);
    ASSERT_GE(held, 0);
    std::string runtime = scratch.file("runtime");
    mkdir(runtime.c_str(), 0700);
    NoDisplayEnv no_display(runtime);
    std::string err_file = scratch.file("help.err"), out_file = scratch.file("help.out");
    for (const char* word : {"--help", "-h"}) {
        EXPECT_EQ(run_program({word}, err_file, out_file), 0) << word;
        EXPECT_EQ(file_text(err_file), "") << word;
        std::string out = file_text(out_file);
        EXPECT_EQ(out.rfind("Usage: vellantrope [MODE]\n", 0), 0u) << word << ": " << out;
        for (const char* part : {"  0              the show in a window", "  1              the show full screen on the primary",
                                 "  2              the show full screen on the secondary", "the setup launcher",
                                 "cd build/show && ../vellantrope 0", "VELL_VIDEO=headless", "VELL_AUDIO=silent",
                                 "VELL_INSTANCE_LOCK=FILE", "4 the launcher found no display"})
            EXPECT_NE(out.find(part), std::string::npos) << word << ": " << part;
    }
    EXPECT_EQ(run_program({"--version"}, err_file, out_file), 0);
    EXPECT_EQ(file_text(out_file), "Vellantrope 0.77.0.0 beta\n");
    EXPECT_EQ(file_text(err_file), "");
    plat_instance_close(held);
}

// Any other parameter is the launcher's, and the launcher without a display says so and ends with
// a code of its own instead of waiting for a key nobody can press.
TEST_F(Startup, RealLauncherWithoutADisplayEndsWithItsOwnCode) {
    setenv("VELL_INSTANCE_LOCK", lock_path().c_str(), 1);
    std::string runtime = scratch.file("runtime");
    mkdir(runtime.c_str(), 0700);
    NoDisplayEnv no_display(runtime);
    const std::string line = "the setup launcher needs a display (no display: ";
    const std::string modes = "without one the show runs headless in a mode: VELL_VIDEO=headless ../vellantrope 0, 1 or 2";
    struct Row {
        std::vector<std::string> args;
        const char* sdl_driver;  // SDL_VIDEODRIVER; null: SDL picks
    } rows[] = {
        {{}, nullptr},           // SDL finds only its offscreen driver
        {{"--helpme"}, nullptr},
        {{"-x"}, nullptr},
        {{"help"}, nullptr},
        {{"x"}, "no-such-driver"},  // SDL does not start: the memory displays stand in
    };
    EXPECT_EQ(EXIT_NO_DISPLAY, 4);  // beside 2 and 3 in the README
    std::string err_file = scratch.file("launcher.err");
    for (const Row& r : rows) {
        std::string what = r.args.empty() ? "<none>" : r.args[0];
        if (r.sdl_driver) setenv("SDL_VIDEODRIVER", r.sdl_driver, 1);
        int code = run_program(r.args, err_file);
        unsetenv("SDL_VIDEODRIVER");
        std::string err = file_text(err_file);
        EXPECT_EQ(code, EXIT_NO_DISPLAY) << what << ": " << err;
        EXPECT_NE(err.find(line), std::string::npos) << what << ": " << err;
        EXPECT_NE(err.find(modes), std::string::npos) << what << ": " << err;
        // the lock was given back at the end
        int again = plat_instance_create(INSTANCE_EVENT_NAME);
        EXPECT_GE(again, 0) << what;
        plat_instance_close(again);
    }
}

}  // namespace
