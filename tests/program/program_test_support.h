#pragma once

// The tavik program started by a test: its path, its output, and a started instance with its
// input through a pipe.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "services/protected/scoped_env.h"

extern char** environ;

namespace programtest {

namespace fs = std::filesystem;

// the program beside this test program in the build folder
inline std::string program() { return (fs::path(platform::program_path()).parent_path() / "tavik").string(); }

inline std::string read_file(const fs::path& file)
{
    std::ifstream is(file, std::ios::binary);
    std::stringstream ss;
    ss << is.rdbuf();
    return ss.str();
}

// The argument memory of a process (NULs between the arguments).
// The user's folders (home, configuration, documents, runtime) in the given fresh folder, for
// this process and the programs it starts, with no server password from the environment.
inline void use_user_folders_in(ScopedEnv& env, const fs::path& dir)
{
    env.set("HOME", dir.c_str());
    env.set("XDG_CONFIG_HOME", (dir / "config").c_str());
    env.set("XDG_DOCUMENTS_DIR", (dir / "Documents").c_str());
    env.set("XDG_RUNTIME_DIR", (dir / "run").c_str());
    env.set("TAVIK_SERVER_PASSWORD", nullptr);
    fs::create_directories(dir / "Documents" / "Tavik Data");
}

inline std::string cmdline_of(long pid) { return read_file("/proc/" + std::to_string(pid) + "/cmdline"); }

// A started program: input through a pipe, output and errors into a file (errors into a file of
// their own when one is named).
struct Program {
    pid_t pid = -1;
    int input = -1;
    fs::path output;
    // a program the tavik program is started through, with its arguments (prlimit ...); none
    // when empty
    std::vector<std::string> launcher;

    // working_folder: where it runs (empty: this process's working folder)
    bool start(const std::vector<std::string>& arguments, const fs::path& output_file, const fs::path& working_folder = {},
               const fs::path& error_file = {})
    {
        output = output_file;
        int pipe_fds[2];
        if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
        const int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = error_file.empty() ? out : open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_adddup2(&actions, err, 2);
        if (!working_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
        std::vector<std::string> owned = launcher;
        owned.push_back(program());
        owned.insert(owned.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : owned) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&pid, owned[0].c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipe_fds[0]);
        close(out);
        if (err != out) close(err);
        input = pipe_fds[1];
        return rc == 0;
    }
    void write_input(const std::string& text) { ASSERT_EQ(write(input, text.data(), text.size()), ssize_t(text.size())); }
    // input the program may have ended without reading (SIGPIPE ignored by the caller)
    void offer_input(const std::string& text)
    {
        if (!text.empty()) (void)!write(input, text.data(), text.size());
    }
    void close_input()
    {
        if (input >= 0) close(input);
        input = -1;
    }
    // the exit status; -1 when it did not exit normally
    int wait()
    {
        close_input();
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // the exit status, the input left as it is (another thread may still write it)
    int wait_for_exit()
    {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Program()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            wait();
        }
    }
};

} // namespace programtest
