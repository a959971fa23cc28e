// Commands of the program rather than the simulation: the manual, the script server and its
// settings, the error log, the start-up flags and new instances of the program. The settings
// are start-up options: each change writes startup.txt at once.

#include <unistd.h>

#include <fstream>

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Sockets.h"
#include "simulation/CommandHooks.h"
#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"
#include "text/Any.h"

namespace {

constexpr const char* USER_FOLDER_NAME = "Tavik Data/";
// the password a started instance reads from its environment
constexpr const char* PASSWORD_VARIABLE = "TAVIK_SERVER_PASSWORD";

std::string on_off(bool flag) { return flag ? "On" : "Off"; }

// The password is never shown: only whether one is set.
std::string password_shown(const std::string& password) { return password.empty() ? "(none)" : "(set)"; }

void list_script_server_info(Simulation& sim)
{
    sim.TD->PrintMarkup("[tc1,1,1,1/tc]Server port : " + sim.server_port + "</c>[tc1,1,1,1/tc] with password : " +
                        password_shown(sim.server_pwd) + "</c>[tc1,1,1,1/tc] and receive sleep (ms) : " +
                        std::to_string(sim.server_recv_sleep_ms));
}

// "manual": the program's manual in the user folder, opened by the desktop. A missing file, or no
// program to open it with, is reported with the path looked for (code 21).
void manual(Simulation& sim, CommandCall& call)
{
    const std::string file = platform::GetDocumentsFolder() + USER_FOLDER_NAME + "TavikManual-v" +
                             ValueToText(Any(sim.programVersion)) + ".pdf";
    if (access(file.c_str(), R_OK) != 0) return call.fail(ERRCODE_FILE_OPEN, file);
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

// errorlog, startupupdatecheck, startupscriptserver: a flag of the start-up options.
void set_startup_flag(Simulation& sim, CommandCall& call, bool& flag, const std::string& label)
{
    bool status = false;
    if (!call.parse(status)) {
        flag = status;
        sim.SaveStartupOptions();
    }
    else if (call.print) sim.TD->PrintMarkup("[tc1,1,1,1/tc]" + label + " : " + on_off(flag));
}

void errorlog(Simulation& sim, CommandCall& call) { set_startup_flag(sim, call, sim.log_errors, "Error log status"); }
void startupupdatecheck(Simulation& sim, CommandCall& call)
{
    set_startup_flag(sim, call, sim.start_check_updates, "Check for updates on startup");
}
void startupscriptserver(Simulation& sim, CommandCall& call)
{
    set_startup_flag(sim, call, sim.start_scriptserver, "Start script server on startup");
}

// The listing after a failed parse, or the help for a value out of bounds.
void list_or_help(Simulation& sim, CommandCall& call)
{
    if (!call.print) return;
    if (call.error.error_code == ERRCODE_OUTOFBOUNDS) sim.PrintCommandHelp(call.name);
    else list_script_server_info(sim);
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

    std::string reason;
    const long pid = platform::start_process(platform::program_path(), arguments, options, reason);
    for (auto& entry : options.set_environment) platform::wipe_memory(entry.second.data(), entry.second.size());
    platform::wipe_memory(password.data(), password.size());
    if (pid < 0) call.fail(ERRCODE_FAILED, "newinstance: " + reason);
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
