/*
 * Runs zenity as a child process and turns what it prints into a DialogAnswer. The three choosers
 * differ only in their argument lists: each goes through run_dialog, which finds the program,
 * spawns it with a pipe as its standard output, reads to end of file, reaps the child and hands
 * the text to path_from_output. A chooser blocks its caller until the dialog is closed. Nothing is
 * kept between calls, so PATH is searched anew for each dialog.
 */
#include "media/Dialogs.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace media {

std::string dialog_program()
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // For "/a:/b" (5 characters) start is 0, then 3, then 6, which ends the loop. An empty PATH
    // still makes one pass, with an empty entry.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        // A shell reads an empty entry as the working folder; here it is skipped.
        if (!dir.empty()) {
            const std::string candidate = dir + "/zenity";
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

DialogAnswer path_from_output(const std::string& output)
{
    DialogAnswer answer;
    std::string path = output;
    // the one line end the dialog program writes after the path
    if (!path.empty() && path.back() == '\n') path.pop_back();
    // The length 3 is given because the NUL would otherwise end the string literal.
    if (path.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        answer.refused = "the chosen path holds a line break or a NUL character, which command lines cannot carry";
        return answer;
    }
    answer.path = path;
    return answer;
}

namespace {

DialogAnswer run_dialog(const std::vector<std::string>& arguments)
{
    DialogAnswer answer;
    const std::string program = dialog_program();
    if (program.empty()) {
        answer.available = false;
        return answer;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        answer.available = false;
        return answer;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // the dialog gets the default signal mask, whatever this process blocks
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of argv_text, which must not change or grow before the spawn.
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While this process holds the write end, the read loop below would never see end of file.
    close(fds[1]);
    if (failed) {
        close(fds[0]);
        answer.available = false;
        return answer;
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fds[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        output.append(buffer, (size_t)got);
    }
    close(fds[0]);
    int status = 0;
    // Waiting comes after the pipe is drained: a child blocked on a full pipe would not exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // cancelled (exit status 1) or the dialog failed: nothing chosen
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return answer;
    return path_from_output(output);
}

std::string folder_argument(const std::string& folder)
{
    // The trailing slash makes zenity start inside the folder instead of preselecting it: "/data"
    // becomes "--filename=/data/".
    std::string f = folder;
    if (!f.empty() && f.back() != '/') f += '/';
    return "--filename=" + f;
}

} // namespace

DialogAnswer choose_open_file(const std::string& initialFolder)
{
    std::vector<std::string> args = {"--file-selection", "--title=Open"};
    if (!initialFolder.empty()) args.push_back(folder_argument(initialFolder));
    return run_dialog(args);
}

DialogAnswer choose_save_file()
{
    return run_dialog({"--file-selection", "--save", "--confirm-overwrite", "--title=Save As"});
}

DialogAnswer browse_for_folder() { return run_dialog({"--file-selection", "--directory", "--title=Choose a folder"}); }

} // namespace media
