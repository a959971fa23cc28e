// The start-up options file (a key line, then its value line, for each option) and the user
// folder.

#include <algorithm>
#include <fstream>
#include <vector>

#include "core/CellThreads.h"
#include "platform/Files.h"
#include "services/ProtectedText.h"
#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"

namespace {

// the keys, in the order they are written
constexpr const char* KEY_CHECK_UPDATES = "start_check_updates";
constexpr const char* KEY_SCRIPTSERVER = "start_scriptserver";
constexpr const char* KEY_PORT = "server_port";
constexpr const char* KEY_PASSWORD = "server_pwd";
constexpr const char* KEY_RECV_SLEEP = "server_recv_sleep_ms";
constexpr const char* KEY_LOG_ERRORS = "log_errors";
constexpr const char* KEY_THREADS = "OmpThreads";

// "0" and "1"; any other value line leaves the option as it was
void read_bool(const std::string& line, bool& option)
{
    if (line == "0") option = false;
    else if (line == "1") option = true;
}


} // namespace

void Simulation::LoadStartupOptions()
{
    std::lock_guard<std::mutex> lock(startupOptionsMutex);

    std::vector<std::string> lines;
    {
        std::ifstream file(startupOptionsFile);
        if (!file) return;
        std::string line;
        while (std::getline(file, line)) lines.push_back(std::move(line));
    }
    MakeFilePrivate(startupOptionsFile);

    bool threads_read = false;
    // what became of the last password line: taken from clear text, or not opened
    bool password_in_clear = false;
    bool password_unreadable = false;

    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& key = lines[i];
        const bool is_key = key == KEY_CHECK_UPDATES || key == KEY_SCRIPTSERVER || key == KEY_PORT || key == KEY_PASSWORD ||
                            key == KEY_RECV_SLEEP || key == KEY_LOG_ERRORS || key == KEY_THREADS;
        // a key on the last line has no value: the option keeps its value
        if (!is_key || i + 1 >= lines.size()) continue;
        // the value line is consumed here, so it is never taken as a key
        const std::string& value = lines[++i];

        if (key == KEY_CHECK_UPDATES) read_bool(value, start_check_updates);
        else if (key == KEY_SCRIPTSERVER) read_bool(value, start_scriptserver);
        else if (key == KEY_PORT) server_port = value;
        else if (key == KEY_RECV_SLEEP) server_recv_sleep_ms = object_text::read_int(value);
        else if (key == KEY_LOG_ERRORS) read_bool(value, log_errors);
        else if (key == KEY_THREADS) {
            OmpThreads = object_text::read_int(value);
            threads_read = true;
        }
        else if (key == KEY_PASSWORD) {
            password_in_clear = false;
            password_unreadable = false;
            if (value.empty()) server_pwd.clear();
            else if (IsProtectedText(value)) {
                // another account's file or a lost key: no password rather than a wrong one
                password_unreadable = !UnprotectText(value, server_pwd, ProtectedTextKeyFile());
            }
            else {
                // an older file kept the password in the clear
                server_pwd = value;
                password_in_clear = true;
            }
        }
    }

    if (threads_read) {
        // a stored count is a fixed team that an earlier threads command asked for; 0 follows the
        // free processors; a fixed team beyond the bound of this session (fewer processors, or a
        // smaller OMP_NUM_THREADS, than when it was saved) is cut to the bound, and says so
        OmpThreadsFixed = OmpThreads != 0;
        const int bound = default_thread_count();
        OmpThreadsSavedBeyond = OmpThreads > bound ? OmpThreads : 0;
        if (OmpThreads == 0 || OmpThreads > bound) OmpThreads = bound;
        else if (OmpThreads < 0) OmpThreads = 1;
        // said once, so that a later job without a threads line knows why its runs keep that team
        const std::string team =
            "a fixed team of " + std::to_string(OmpThreads) + (OmpThreads == 1 ? " thread" : " threads");
        const std::string where = "the start-up options (" + startupOptionsFile + ") by an earlier threads command";
        if (OmpThreadsSavedBeyond)
            TD->PrintNotice("Threads: saved " + std::to_string(OmpThreadsSavedBeyond) + " in " + where + "; " +
                            thread_count_bound_text() + ": " + team + "; threads 0 follows the free processors.");
        else if (OmpThreadsFixed)
            TD->PrintNotice("Threads: " + team + ", saved in " + where + "; threads 0 follows the free processors.");
    }

    if (password_unreadable)
        TD->PrintWarning("WARNING : The script server password in the start-up options file cannot be read by this user account "
                         "(saved by another account, or its key is lost): no password is set. Info : " +
                         startupOptionsFile);

    // the clear text goes at once; a failure is shown by the save
    if (password_in_clear) save_startup_options_locked();
}

bool Simulation::SaveStartupOptions()
{
    std::lock_guard<std::mutex> lock(startupOptionsMutex);
    return save_startup_options_locked();
}

bool Simulation::save_startup_options_locked()
{
    std::string failure;
    std::string password_line;
    if (!server_pwd.empty() && !ProtectText(server_pwd, password_line, ProtectedTextKeyFile(), &failure)) {
        // never written in the clear: the previous file stays
        failure = "the password could not be protected: " + failure;
    }
    else {
        // a team of all threads as 0; a saved team that this session's bound cut, as it was saved
        const int threads = OmpThreadsSavedBeyond ? OmpThreadsSavedBeyond : OmpThreads == default_thread_count() ? 0 : OmpThreads;
        std::string text;
        auto add = [&text](const char* key, const std::string& value) {
            text += key;
            text += '\n';
            text += value;
            text += '\n';
        };
        add(KEY_CHECK_UPDATES, start_check_updates ? "1" : "0");
        add(KEY_SCRIPTSERVER, start_scriptserver ? "1" : "0");
        add(KEY_PORT, server_port);
        add(KEY_PASSWORD, password_line);
        add(KEY_RECV_SLEEP, std::to_string(server_recv_sleep_ms));
        add(KEY_LOG_ERRORS, log_errors ? "1" : "0");
        add(KEY_THREADS, std::to_string(threads));
        if (WritePrivateFile(startupOptionsFile, text)) return true;
        failure = startupOptionsFile;
    }

    ErrorRecord error("Simulation::SaveStartupOptions");
    error += ErrorRecord(failure).set_error(ERRCODE_FILE_SAVE);
    errorReporter.show_error(error, true);
    return false;
}

bool Simulation::CreateUserFolder(const std::string& path)
{
    return platform::make_folder(path);
}

void Simulation::OpenMaterialsDatabase()
{
    // without a user folder there is no database file to make (nothing goes elsewhere unasked)
    const std::string user = platform::user_folder();
    if (user.empty() || !platform::is_folder(user)) {
        materialsDB.mdbFile = platform::GetDocumentsFolder() + platform::USER_FOLDER_NAME + materialsDB.defaultFileName;
        return;
    }
    ErrorRecord opened = materialsDB.Open(user);
    if (opened)
        TD->PrintWarning("WARNING : The materials database could not be opened (" + errorReporter.get_error_text(opened) +
                         "). Info : " + materialsDB.mdbFile);
}

void Simulation::StartUpdateCheck()
{
    if (start_check_updates) single_call_launch(&Simulation::CheckUpdate, THREADSLOT_INPUTLINE);
}
