/*
 * Starts programs with posix_spawn and hands desktop documents to an opener through the same path.
 * The full start_process builds the argument and environment arrays, then the signal settings and
 * descriptor actions, spawns, and releases all of it before returning. A detached thread per child
 * then waits for its end and passes on the status. Failures before that point come back as -1 with
 * a reason.
 */
#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// The name part of an environment entry "NAME=value".
std::string environment_name(const char* entry)
{
    const char* equals = std::strchr(entry, '=');
    return equals ? std::string(entry, equals) : std::string(entry);
}

// Overwrites the text's bytes (an entry may hold a secret) in a way the compiler keeps.
void wipe(std::string& text)
{
    // Writes through a volatile pointer count as visible effects, so they are not dropped even
    // though the string is never read again.
    volatile char* p = text.data();
    for (size_t i = 0; i < text.size(); i++) p[i] = 0;
}

} // namespace

long start_process(const std::string& program, const std::vector<std::string>& arguments, const ProcessOptions& options,
                   std::string& reason)
{
    if (program.empty()) {
        reason = "no program";
        return -1;
    }

    // argv needs writable, null-terminated strings, so the arguments are copied here. The pointers
    // are taken only once the vector is complete, because growing it could move the strings.
    std::vector<std::string> owned;
    owned.reserve(arguments.size() + 1);
    owned.push_back(program);
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(owned.size() + 1);
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    // the environment: this process's, less the names replaced or removed, then the ones set
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; e++) {
        const std::string name = environment_name(*e);
        // One test serves both lists: remove_environment holds plain names, set_environment holds
        // pairs whose first part is the name.
        auto same = [&](const auto& item) {
            if constexpr (std::is_same_v<std::decay_t<decltype(item)>, std::string>) return item == name;
            else return item.first == name;
        };
        if (std::any_of(options.set_environment.begin(), options.set_environment.end(), same) ||
            std::any_of(options.remove_environment.begin(), options.remove_environment.end(), same))
            continue;
        entries.emplace_back(*e);
    }
    // Removal filters only inherited entries, so a name found in both lists still reaches the
    // child with the value set here.
    for (const auto& [name, value] : options.set_environment) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    envp.reserve(entries.size() + 1);
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);

    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, so these have to be put back to their default
    // action explicitly.
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGHUP);
    // (this program ignores SIGXFSZ so that a write past a file-size limit fails instead)
    sigaddset(&defaults, SIGXFSZ);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.new_session) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes, flags);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    int output = -1;
    if (!options.output_file.empty()) {
        // Close-on-exec applies to this descriptor, not to the copies dup2 makes, so the child
        // keeps the file as its standard output and errors.
        output = ::open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (output < 0) reason = options.output_file + ": " + std::strerror(errno);
        else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_adddup2(&actions, output, 1);
            posix_spawn_file_actions_adddup2(&actions, output, 2);
        }
    }

    // Actions run in the order added. The output file may itself have been opened as descriptor 3,
    // so it must be copied to 1 and 2 before 3 is replaced.
    if (options.child_fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, options.child_fd3, 3);

    pid_t pid = -1;
    int rc = -1;
    // When the output file could not be opened, nothing is spawned: rc stays -1 and the reason
    // from open is kept.
    if (options.output_file.empty() || output >= 0) {
        rc = program.find('/') == std::string::npos
                 ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data())
                 : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
        // The spawn calls return the error number instead of setting errno.
        if (rc != 0) reason = program + ": " + std::strerror(rc);
    }
    if (output >= 0) ::close(output);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // envp points into these strings, so they can be wiped only after the spawn call has returned.
    for (std::string& entry : entries) wipe(entry);
    if (rc != 0) return -1;

    // The started program runs on its own; collect its exit status so that it leaves no zombie.
    std::thread([pid, on_exit = options.on_exit] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        // The callback gets the raw wait status, to be taken apart with WIFEXITED and its kin. It
        // may run long after start_process returned, so whatever it refers to must live until
        // then.
        if (on_exit) on_exit(status);
    }).detach();
    return pid;
}

bool start_process(const std::string& program, const std::vector<std::string>& arguments)
{
    std::string reason;
    return start_process(program, arguments, ProcessOptions(), reason) >= 0;
}

bool open_document(const std::string& target)
{
    if (target.empty()) return false;
    // A relative name beginning with "-" would be read as an option of the opener.
    std::string safe = target[0] == '-' ? "./" + target : target;
    // True means that the opener was started, not that the document was shown.
    return start_process("xdg-open", {safe});
}

} // namespace platform
