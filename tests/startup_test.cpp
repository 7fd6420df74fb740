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
        const char* v = getenv(name);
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
TEST_F(Startup, SecondInstanceLeavesAtOnceWithoutAWord) {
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
    // the instance lock was given back
    int again = plat_instance_create(INSTANCE_EVENT_NAME);
    EXPECT_GE(again, 0);
    plat_instance_close(again);
}

// Starts the real program with `mode`; returns its exit code, or -1 when it did not end in time.
int run_program(const std::string& mode, const std::string& err_file) {
    std::string program = std::string(VELL_BINARY_DIR) + "/vellantrope";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {(char*)program.c_str(), (char*)mode.c_str(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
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
        int code = run_program(mode, err_file);
        EXPECT_EQ(code, 0) << "mode " << mode;
        std::string err = file_text(err_file);
        EXPECT_EQ(err.find(PACK_FATAL_TEXT), std::string::npos) << "mode " << mode << ": " << err;
        EXPECT_NE(err.find("params: "), std::string::npos) << "mode " << mode << ": " << err;  // it did start
        EXPECT_EQ(err.find("> engine < init"), std::string::npos) << "mode " << mode << ": " << err;
    }
    plat_instance_close(held);
}

}  // namespace
