// Commands of the program rather than the simulation: the manual, the script server and its
// settings, the error log, the start-up flags and new instances of the program. The settings
// are start-up options: each change writes startup.txt at once.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Sockets.h"
#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"
#include "text/Any.h"

namespace {

using platform::USER_FOLDER_NAME;
// the password a started instance reads from its environment
constexpr const char* PASSWORD_VARIABLE = "TAVIK_SERVER_PASSWORD";

// the descriptor through which a started instance tells that it listens
constexpr const char* READY_FD_VARIABLE = "TAVIK_INSTANCE_READY_FD";
// A started instance that cannot listen ends after 10 s; it is waited for a little longer
// (its start-up included), and its exit status a moment after its pipe closed.
constexpr int INSTANCE_READY_WAIT_MS = 30000;
constexpr int INSTANCE_EXIT_WAIT_MS = 2000;

// The exit status of a started instance, handed over by the thread that reaps it.
class InstanceExit {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    int status = 0;

public:
    void set(int status_)
    {
        std::lock_guard<std::mutex> lock(mutex);
        status = status_;
        done = true;
        changed.notify_all();
    }
    bool wait(int timeout_ms, int& status_)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return done; })) return false;
        status_ = status;
        return true;
    }
};

enum class InstanceStart { LISTENING, ENDED, UNKNOWN };

// Waits for the instance's word on its pipe: a byte once it listens; the pipe closed without
// one when it ended first; nothing at all while it is still starting.
InstanceStart wait_for_instance(int fd)
{
    pollfd watch = {fd, POLLIN, 0};
    int ready;
    while ((ready = poll(&watch, 1, INSTANCE_READY_WAIT_MS)) < 0 && errno == EINTR) {}
    if (ready <= 0) return InstanceStart::UNKNOWN;
    char byte = 0;
    ssize_t got;
    while ((got = read(fd, &byte, 1)) < 0 && errno == EINTR) {}
    return got == 1 ? InstanceStart::LISTENING : InstanceStart::ENDED;
}

// The last error line of a (log) file, at most 300 characters of it; empty when it has none.
std::string last_error_line(const std::string& file)
{
    std::ifstream is(file, std::ios::binary);
    std::string line, last;
    while (std::getline(is, line))
        if (line.rfind("ERROR", 0) == 0) last = line;
    if (last.size() > 300) last.resize(300);
    return last;
}

// Whether a document can be shown on a desktop: a display to show it on and xdg-open to open it
// with. A server without a desktop has neither (xdg-open would fall back on a terminal viewer there).
bool desktop_opener_available()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x11 && *x11) && !(wayland && *wayland)) return false;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        if (access((folder + "/xdg-open").c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// "manual": the program's manual in the user folder, opened by the desktop. A manual missing
// there (or older than the one built with the program) is copied there first; without a user
// folder the built manual is opened where it is. Where nothing can open it, its path and the
// folder of its source are printed. A manual that cannot be found is reported with the path
// looked for (code 21).
void manual(Simulation& sim, CommandCall& call)
{
    const std::string userFolder = platform::user_folder();
    const std::string placed = platform::GetDocumentsFolder() + USER_FOLDER_NAME + platform::manual_file_name(sim.programVersion);
    if (!userFolder.empty()) platform::place_manual(userFolder, sim.programVersion);
    const std::string built = platform::find_built_manual();

    std::string file = placed;
    if (access(file.c_str(), R_OK) != 0) {
        if (built.empty())
            return call.fail(ERRCODE_FILE_OPEN, file + " (and no manual built with the program: " + platform::program_folder() +
                                                    platform::BUILT_MANUAL_NAME + ")");
        file = built;
    }

    if (!desktop_opener_available()) {
        const std::string source = platform::manual_source_folder(built);
        sim.TD->PrintNotice("Manual : " + file);
        sim.TD->PrintNotice("Manual source (groff -ms) : " + (source.empty() ? std::string("docs/ of the program's source") : source));
        return;
    }
    if (!platform::open_document(file)) call.fail(ERRCODE_FILE_OPEN, file + " (no program to open it with: xdg-open)");
}

void scriptserver(Simulation& sim, CommandCall& call)
{
    bool status = false;
    if (call.parse(status)) return print_help(sim, call);
    sim.ScriptServerControl(status);
}

void flusherrorlog(Simulation& sim, CommandCall&)
{
    // (a log that cannot be opened reports nothing)
    if (sim.errorLogFile.empty()) return;
    std::ofstream file(sim.errorLogFile, std::ios::out | std::ios::trunc | std::ios::binary);
}

// errorlog, startupupdatecheck, startupscriptserver: a flag of the start-up options, listed when
// no value can be read.
void set_startup_flag(Simulation& sim, CommandCall& call, bool& flag, void (Simulation::*list)())
{
    bool status = false;
    if (!call.parse(status)) {
        flag = status;
        sim.SaveStartupOptions();
    }
    else if (call.print) (sim.*list)();
}

void errorlog(Simulation& sim, CommandCall& call) { set_startup_flag(sim, call, sim.log_errors, &Simulation::ListErrorLogStatus); }
void startupupdatecheck(Simulation& sim, CommandCall& call)
{
    set_startup_flag(sim, call, sim.start_check_updates, &Simulation::ListStartupUpdateCheck);
}
void startupscriptserver(Simulation& sim, CommandCall& call)
{
    set_startup_flag(sim, call, sim.start_scriptserver, &Simulation::ListStartupScriptServer);
}

// The listing after a failed parse, or the help for a value out of bounds.
void list_or_help(Simulation& sim, CommandCall& call)
{
    if (!call.print) return;
    if (call.error.error_code == ERRCODE_OUTOFBOUNDS) sim.PrintCommandHelp(call.name);
    else sim.ListScriptServerInfo();
}

// Ports are 1 to 65535 (the table's bound admits 0).
bool refuse_port(CommandCall& call, int port)
{
    if (port >= 1 && port <= 65535) return false;
    call.fail(ERRCODE_OUTOFBOUNDS, call.name + ": the port must be from 1 to 65535");
    return true;
}

void serverport(Simulation& sim, CommandCall& call)
{
    int port = 0;
    if (!call.parse(port) && !refuse_port(call, port)) {
        command_hooks::stop_run(sim);
        sim.server_port = std::to_string(port);
        // a running server drops its client and listens on the new port
        call.error = sim.SetScriptServerPort(port);
        sim.SaveStartupOptions();
        command_hooks::update_display(sim);
    }
    else list_or_help(sim, call);
    call.return_values(sim.server_port);
}

void serverpassword(Simulation& sim, CommandCall& call)
{
    std::string password;
    if (call.parse(password)) return print_help(sim, call);
    command_hooks::stop_run(sim);
    // refused (and the setting kept) while remote clients are allowed and the text is empty
    ErrorRecord set = sim.SetScriptServerPassword(password);
    if (!set) {
        platform::wipe_memory(sim.server_pwd.data(), sim.server_pwd.size());
        sim.server_pwd = password;
        sim.SaveStartupOptions();
        command_hooks::update_display(sim);
    }
    else call.error = set;
    platform::wipe_memory(password.data(), password.size());
}

void serversleepms(Simulation& sim, CommandCall& call)
{
    int sleep_ms = 0;
    if (!call.parse(sleep_ms)) {
        command_hooks::stop_run(sim);
        sim.server_recv_sleep_ms = sleep_ms;
        sim.SetScriptServerRecvSleep(sleep_ms);
        sim.SaveStartupOptions();
        command_hooks::update_display(sim);
    }
    else list_or_help(sim, call);
    call.return_values(sim.server_recv_sleep_ms);
}

// "newinstance port (device (password))": this program again, in the background with its own
// session: port, device and "back" as arguments (and --remote-clients when this one allows
// them), the password in its environment only, no input, its output in instance_<port>.log in
// the user folder.
void newinstance(Simulation& sim, CommandCall& call)
{
    int port = 0, device = -1;
    std::string password;
    if (call.parse(port, device, password)) {
        call.error.reset_codes();
        password.clear();
        if (call.parse(port, device)) {
            call.error.reset_codes();
            device = -1;
            if (call.parse(port)) return print_help(sim, call);
        }
    }
    if (refuse_port(call, port)) return;

    std::vector<std::string> arguments = {std::to_string(port), std::to_string(device), "back"};
    if (Simulation::allowRemoteScriptClients.load()) arguments.insert(arguments.begin(), "--remote-clients");

    platform::ProcessOptions options;
    options.new_session = true;
    if (password.empty()) options.remove_environment.push_back(PASSWORD_VARIABLE);
    else options.set_environment.emplace_back(PASSWORD_VARIABLE, password);
    std::string folder = platform::user_folder();
    if (folder.empty() || !Simulation::CreateUserFolder(folder)) folder = platform::GetCurrentDirectoryPath();
    options.output_file = folder + "instance_" + std::to_string(port) + ".log";

    // The instance tells through a pipe when it listens (one byte), or ends without (the pipe
    // closes); its exit status comes through the reaper.
    int ready[2] = {-1, -1};
    if (pipe2(ready, O_CLOEXEC) == 0) {
        options.child_fd3 = ready[1];
        options.set_environment.emplace_back(READY_FD_VARIABLE, "3");
    }
    auto ended = std::make_shared<InstanceExit>();
    options.on_exit = [ended](int status) { ended->set(status); };

    std::string reason;
    const long pid = platform::start_process(platform::program_path(), arguments, options, reason);
    for (auto& entry : options.set_environment) platform::wipe_memory(entry.second.data(), entry.second.size());
    platform::wipe_memory(password.data(), password.size());
    if (ready[1] >= 0) close(ready[1]);
    if (pid < 0) {
        if (ready[0] >= 0) close(ready[0]);
        return call.fail(ERRCODE_FAILED, "newinstance: " + reason);
    }
    if (ready[0] < 0) return;
    const InstanceStart start = wait_for_instance(ready[0]);
    close(ready[0]);
    if (start != InstanceStart::ENDED) return;

    int status = 0;
    std::string how = "ended";
    if (ended->wait(INSTANCE_EXIT_WAIT_MS, status))
        how = WIFEXITED(status) ? "ended with status " + std::to_string(WEXITSTATUS(status)) : "was killed";
    const std::string logged = last_error_line(options.output_file);
    call.fail(ERRCODE_FAILED, "newinstance: the instance for port " + std::to_string(port) + " " + how +
                                  " before it served" + (logged.empty() ? std::string() : " (" + logged + ")") +
                                  "; see " + options.output_file);
}

} // namespace

void add_server_commands(CommandHandlers& handlers)
{
    handlers[CMDCODE_MANUAL] = manual;
    handlers[CMDCODE_SCRIPTSERVER] = scriptserver;
    handlers[CMDCODE_FLUSHERRORLOG] = flusherrorlog;
    handlers[CMDCODE_ERRORLOG] = errorlog;
    handlers[CMDCODE_STARTUPUPDATECHECK] = startupupdatecheck;
    handlers[CMDCODE_STARTUPSCRIPTSERVER] = startupscriptserver;
    handlers[CMDCODE_SERVERPORT] = serverport;
    handlers[CMDCODE_SERVERPASSWORD] = serverpassword;
    handlers[CMDCODE_SERVERSLEEPMS] = serversleepms;
    handlers[CMDCODE_NEWINSTANCE] = newinstance;
}
