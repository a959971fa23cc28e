#include "platform/Process.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace platform {

bool start_process(const std::string& program, const std::vector<std::string>& arguments)
{
    if (program.empty()) return false;

    std::vector<std::string> owned;
    owned.reserve(arguments.size() + 1);
    owned.push_back(program);
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(owned.size() + 1);
    for (std::string& a : owned) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = program.find('/') == std::string::npos
                 ? posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ)
                 : posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return false;

    // The started program runs on its own; collect its exit status so that it leaves no zombie.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    return true;
}

bool open_document(const std::string& target)
{
    if (target.empty()) return false;
    // A relative name beginning with "-" would be read as an option of the opener.
    std::string safe = target[0] == '-' ? "./" + target : target;
    return start_process("xdg-open", {safe});
}

} // namespace platform
