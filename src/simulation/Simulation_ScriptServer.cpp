#include "simulation/Simulation.h"

#include <charconv>

// The simulation's side of the script server: the start at construction, start and stop by
// command, and each received line run as a console line.

bool Simulation::ParsePortText(const std::string& text, int& port)
{
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    int value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < 1 || value > 65535) return false;
    port = value;
    return true;
}

void Simulation::ConfigureScriptServerAtStart(const std::string& portText, const std::string& passwordText)
{
    // the options as they are now (the start-up options file already read); a receive sleep
    // out of its bounds (an edited file) goes back to the default
    if (server_recv_sleep_ms != ScriptServer::BoundedRecvSleep(server_recv_sleep_ms))
        server_recv_sleep_ms = ScriptServer::default_recv_sleep_ms;
    // A password given on the command line or in the environment, with none stored, is this
    // run's password: the user asked for one, the server must not run open.
    if (server_pwd.empty()) scriptServer.SetRunPassword(passwordText);
    scriptServer.SetPassword(server_pwd);
    int port = 0;
    if (ParsePortText(server_port, port)) scriptServer.SetPort(port);
    scriptServer.SetRecvSleep(server_recv_sleep_ms);

    // a stopped run tells a connected client on its own
    runStoppedHook = [this] { scriptServer.SendStopped(); };

    if (portText.empty()) {
        if (start_scriptserver && !batchRun.load()) ScriptServerControl(true);
        return;
    }
    // A port on the command line decides in both directions: it starts the server when the
    // password given matches the configured one (or none is configured), and keeps it off
    // otherwise, whatever start_scriptserver says.
    if (!server_pwd.empty() && !ScriptServer::PasswordsEqual(server_pwd, passwordText)) return;
    if (!ParsePortText(portText, port)) {
        PrintScriptServerError("Script server not started: the port " + portText + " is not a number from 1 to 65535.");
        return;
    }
    server_port = std::to_string(port);
    scriptServer.SetPort(port);
    ScriptServerControl(true);
}

void Simulation::ScriptServerControl(bool start)
{
    if (start == scriptServer.IsRunning()) return;
    if (!start) {
        scriptServer.Stop();
        TD->PrintNotice("Script server stopped.");
        return;
    }
    int port = 0;
    if (!ParsePortText(server_port, port)) {
        PrintScriptServerError("Script server not started: the port " + server_port + " is not a number from 1 to 65535.");
        return;
    }
    scriptServer.SetRecvSleep(server_recv_sleep_ms);
    // (a refusal, remote clients without a password, is shown by the server)
    if (scriptServer.Start(port, server_pwd, allowRemoteScriptClients.load())) return;
    TD->PrintNotice("Script server running.");
}

bool Simulation::try_command_slot(const std::function<int()>& launch)
{
    // Try-locked: a console line holding the mutex may be a "scriptserver 0" that waits for the
    // server's thread, which must then not wait here.
    std::unique_lock<std::mutex> lock(messageMutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    if (is_thread_running(THREADSLOT_COMMAND)) return false;
    request_blocking_slot(THREADSLOT_COMMAND);
    return launch() != 0;
}

bool Simulation::TryRunConsoleLine(const std::string& commandLine, std::vector<std::string>* returnValues)
{
    return try_command_slot([&] {
        return returnValues ? single_call_launch(&Simulation::ExecuteScriptCommandInto, commandLine, returnValues, THREADSLOT_COMMAND)
                            : single_call_launch(&Simulation::ExecuteCommand, commandLine, THREADSLOT_COMMAND);
    });
}

bool Simulation::TryRunBatchLine(const std::string& commandLine, std::vector<std::string>* returnValues, int* failure)
{
    return try_command_slot([&] {
        return single_call_launch(&Simulation::ExecuteBatchCommandInto, commandLine, returnValues, failure, THREADSLOT_COMMAND);
    });
}

bool Simulation::RunScriptCommand(const std::string& command_line, std::vector<std::string>& return_values)
{
    return TryRunConsoleLine(command_line, &return_values);
}

void Simulation::PrintScriptServerError(const std::string& text) { TD->PrintError(text); }

void Simulation::PrintScriptServerNotice(const std::string& text) { TD->PrintNotice(text); }
