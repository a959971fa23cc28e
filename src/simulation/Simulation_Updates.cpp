// The version check, the incremental updates and the web host's settings. Every exchange goes
// over HTTPS through an HTTPClient of its own. A patch file is kept only with its detached
// Ed25519 signature (the patch's address + ".sig") checked against the maker's public key, which
// is compiled in; nothing downloaded is ever run by this program: the patch program, a separate
// program named by a build setting, is started on the verified files.

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <mutex>

#include "network/HTTPClient.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"
#include "supermesh/SuperMeshGPU.h"
#include "text/StringUtils.h"
#include "text/ValueToText.h"
#include "ui/TerminalDisplay.h"

#ifndef TAVIK_WEB_HOST
#define TAVIK_WEB_HOST ""
#endif
#ifndef TAVIK_WEB_DOWNLOAD_FOLDER
#define TAVIK_WEB_DOWNLOAD_FOLDER ""
#endif
#ifndef TAVIK_WEB_INSTALLERS_FOLDER
#define TAVIK_WEB_INSTALLERS_FOLDER ""
#endif
#ifndef TAVIK_PATCH_PROGRAM
#define TAVIK_PATCH_PROGRAM ""
#endif
#ifndef TAVIK_UPDATE_PUBLIC_KEY
#define TAVIK_UPDATE_PUBLIC_KEY ""
#endif

namespace {

constexpr const char* NO_HOST = "No web host is set in this build: nothing was sent.";

// Set while the calling thread runs an exchange job of the web-exchange slot: true once the slot
// was asked to stop. Every client made for the job asks it, so that a transfer from a slow host
// ends at once rather than at its time-out.
thread_local std::function<bool()> exchangeCancelled;

void cancel_with_exchange(HTTPClient& client)
{
    if (exchangeCancelled) client.set_cancel(exchangeCancelled);
}

bool exchange_cancelled() { return exchangeCancelled && exchangeCancelled(); }

std::mutex keyMutex;
std::string testKeyHex;

// the key patches are checked against; false when it does not read as 32 bytes
bool update_public_key(unsigned char key[crypto_sign_PUBLICKEYBYTES])
{
    std::string hex;
    {
        std::lock_guard<std::mutex> lock(keyMutex);
        hex = testKeyHex.empty() ? std::string(TAVIK_UPDATE_PUBLIC_KEY) : testKeyHex;
    }
    size_t length = 0;
    return sodium_hex2bin(key, crypto_sign_PUBLICKEYBYTES, hex.data(), hex.size(), nullptr, &length, nullptr) == 0 &&
           length == crypto_sign_PUBLICKEYBYTES;
}

bool signature_valid(const std::string& data, const std::string& signature)
{
    if (sodium_init() < 0 || signature.size() != crypto_sign_BYTES) return false;
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    if (!update_public_key(key)) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), key) == 0;
}

bool read_file(const std::string& path, std::string& bytes)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A whole decimal number, nothing else; false for any other text.
bool read_version(const std::string& text, int& version)
{
    const std::string t = trimmed(text);
    if (t.empty()) return false;
    const auto result = std::from_chars(t.data(), t.data() + t.size(), version);
    return result.ec == std::errc() && result.ptr == t.data() + t.size();
}

// the words of the version-status object for a status
std::string status_text(int status)
{
    static const char* const texts[] = {"checking for updates...", "couldn't connect", "updated", "new version available"};
    return status >= -1 && status <= 2 ? texts[status + 1] : std::string();
}

} // namespace

std::string Simulation::BuildWebSetting(int which)
{
    switch (which) {
    case 0: return TAVIK_WEB_HOST;
    case 1: return TAVIK_WEB_DOWNLOAD_FOLDER;
    case 2: return TAVIK_WEB_INSTALLERS_FOLDER;
    case 3: return TAVIK_PATCH_PROGRAM;
    default: return std::string();
    }
}

void Simulation::SetUpdatePublicKeyForTests(const std::string& hexKey)
{
    std::lock_guard<std::mutex> lock(keyMutex);
    testKeyHex = hexKey;
}

bool Simulation::PostToWebHost(const std::string& host, const std::string& page, const std::string& body, std::string& reply,
                               bool longExchange)
{
    if (host.empty() || exchange_cancelled()) return false;
    HTTPClient client(host);
    if (!client.is_resolved()) return false;
    cancel_with_exchange(client);
    return client.post_request(page, body, reply, longExchange ? HTTPClient::LONG_EXCHANGE_TIMEOUT_S : HTTPClient::EXCHANGE_TIMEOUT_S);
}

bool Simulation::LaunchWebExchange(std::function<ErrorRecord()> job)
{
    if (is_thread_running(THREADSLOT_WEBEXCHANGE)) return false;
    // counted before the launch: a command file that sees the count move waits for the job
    webExchangesLaunched.fetch_add(1);
    int slot = 0;
    try {
        slot = single_call_launch(&Simulation::RunWebExchange, std::move(job), THREADSLOT_WEBEXCHANGE);
    }
    catch (...) {
        // no thread: nothing to wait for
        webExchangesLaunched.fetch_sub(1);
        throw;
    }
    if (!slot) webExchangesLaunched.fetch_sub(1);
    return slot != 0;
}

void Simulation::RunWebExchange(std::function<ErrorRecord()> job)
{
    exchangeCancelled = [this] { return !is_run_flag_set(THREADSLOT_WEBEXCHANGE); };
    ErrorRecord error;
    try {
        error = job();
    }
    catch (const std::bad_alloc&) {
        error = ErrorRecord("Simulation::RunWebExchange");
        error.set_error(ERRCODE_OUTOFMEMORY);
    }
    catch (const std::exception& failure) {
        error = ErrorRecord("Simulation::RunWebExchange");
        error.context_texts.push_back(failure.what());
        error.set_error(ERRCODE_FAILED);
    }
    exchangeCancelled = nullptr;
    // (printing and the error log have locks of their own: no command mutex is needed)
    errorReporter.show_error(error, true);
    webExchangeFailed.store(error.error_code != 0);
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// The version check

int Simulation::GetLatestVersion()
{
    std::string reply;
    int version = 0;
    if (!PostToWebHost(webHost, versionCheckPage, "version=" + std::to_string(programVersion), reply, false)) return 0;
    return read_version(reply, version) ? version : 0;
}

void Simulation::CheckUpdate()
{
    {
        std::lock_guard<std::mutex> lock(commandMutex);
        TD->PrintMarkup("[tc0,0.5,0,1/tc]Program version update status : " + MakeInteractiveObjectText(IOKIND_VERSION_STATUS) +
                        "</c>[tc0,0.5,0,1/tc] Check for updates on startup : " +
                        MakeInteractiveObjectText(IOKIND_START_CHECK_UPDATES, start_check_updates));
    }
    versionStatus = -1;

    int status = 0;
    if (webHost.empty()) TD->PrintNotice(NO_HOST);
    else {
        HTTPClient client(webHost);
        // the end of the program does not wait for a slow host
        client.set_cancel([this] { return !is_run_flag_set(THREADSLOT_INPUTLINE); });
        std::string reply;
        int version = 0;
        // a reply that is not a number is no answer: no connection
        if (client.is_resolved() && client.post_request(versionCheckPage, "version=" + std::to_string(programVersion), reply) &&
            read_version(reply, version)) {
            status = version == programVersion ? 1 : 2;
            std::string time;
            if (client.get_request(mdbTimePage, time))
                TD->PrintNotice("Online materials database last updated on (PT) : " + PlainHostText(time));
        }
    }
    versionStatus = status;

    {
        std::lock_guard<std::mutex> lock(TD->displayMutex);
        TD->Refresh(WINSPACE_ALL);
    }
    // the terminal has no object to redraw: it says the status in words
    if (dynamic_cast<TerminalDisplay*>(TD.get())) TD->PrintNotice("Program version update status : " + status_text(status));
}

//////////////////////////////////////////////////////////////////////////////////////////////////
// Incremental updates

std::string Simulation::UpdatesFolder() const
{
    const std::string user = platform::user_folder();
    return user.empty() ? std::string() : user + "Updates/";
}

std::string Simulation::PatchFileName(int from, int to)
{
    return "TavikWinapi_CUDA" + ValueToText(BUILD_COMPUTE_CAPABILITY / 100.0) + "_SP_patch_" + std::to_string(from) + "_to_" +
           std::to_string(to);
}

std::vector<int> Simulation::CheckIncrementalUpdates()
{
    TD->PrintNotice("Checking for incremental updates.");
    if (webHost.empty()) {
        TD->PrintError(NO_HOST);
        return {};
    }
    std::string reply;
    if (!PostToWebHost(webHost, updateCheckPage, "from_version=" + std::to_string(programVersion), reply, false)) {
        TD->PrintError("Couldn't connect.");
        return {};
    }

    const std::vector<std::string> fields = SplitText(trimmed(reply), " ");
    std::vector<int> chain;
    for (const std::string& field : fields) {
        int version = 0;
        if (!read_version(field, version)) {
            chain.clear();
            break;
        }
        chain.push_back(version);
    }
    if (!chain.empty() && chain.size() == fields.size()) {
        if (chain.back() == programVersion) {
            TD->PrintNotice("Program is up to date.");
            return {programVersion};
        }
        if (chain.size() >= 2 && programVersion < chain[1]) {
            TD->PrintNotice("Found incremental update versions : " + JoinText(GetSubVector(fields, 1, -1), ", "));
            return chain;
        }
    }
    TD->PrintError("Version database error.");
    return {};
}

std::string Simulation::DownloadPatchFile(const std::vector<std::string>& fileList, int to, int from)
{
    const std::string name = PatchFileName(from, to);
    const std::string folder = UpdatesFolder();
    if (folder.empty()) {
        TD->PrintError("Error downloading file : no user folder to keep " + name + " in.");
        return std::string();
    }
    const std::string path = folder + name, signaturePath = path + ".sig";

    if (find_string_index(fileList, name) >= 0) {
        std::string data, signature;
        if (read_file(path, data) && read_file(signaturePath, signature) && signature_valid(data, signature)) {
            TD->PrintNotice("Patch file already exists in directory; not downloaded. " + name);
            return name;
        }
        std::remove(path.c_str());
        std::remove(signaturePath.c_str());
        TD->PrintError("Patch file in directory failed verification and was removed : " + name);
    }

    TD->PrintNotice("Downloading incremental update : " + name);
    std::string installers = installersFolder;
    while (!installers.empty() && installers.front() == '/') installers.erase(0, 1);
    if (!installers.empty() && installers.back() != '/') installers += '/';
    const std::string page = installers + ValueToText(to * 0.01) + "/" + name;

    HTTPClient client(webHost);
    cancel_with_exchange(client);
    const std::string url = client.page_url(page);
    std::string data, signature;
    if (!client.is_resolved() || !client.get_request(page, data, HTTPClient::LONG_EXCHANGE_TIMEOUT_S)) {
        TD->PrintError("Could not download file from : " + url);
        return std::string();
    }
    if (!client.get_request(page + ".sig", signature)) {
        TD->PrintError("Could not download the signature of the patch file from : " + url + ".sig");
        return std::string();
    }
    if (!signature_valid(data, signature)) {
        TD->PrintError("The patch file is not signed by the maker; not kept : " + url);
        return std::string();
    }
    // the verified bytes go in under a temporary name, renamed into place
    if (!platform::make_folder(folder) || !WriteFileReplacing(signaturePath, signature) || !WriteFileReplacing(path, data)) {
        std::remove(signaturePath.c_str());
        TD->PrintError("Error downloading file : could not write " + path);
        return std::string();
    }
    TD->PrintNotice("Patch file downloaded : " + name);
    return name;
}

std::vector<std::string> Simulation::DownloadIncrementalUpdates(int targetVersion, int* steps)
{
    const std::vector<int> chain = CheckIncrementalUpdates();
    if (steps) {
        // the steps up to the target; -1 without a chain
        *steps = chain.empty() ? -1 : 0;
        for (size_t i = 1; i < chain.size(); i++)
            if (targetVersion == 0 || chain[i] <= targetVersion) ++*steps;
    }
    std::vector<std::string> present;
    std::vector<platform::DirectoryEntry> entries;
    if (!UpdatesFolder().empty() && platform::list_directory(UpdatesFolder(), entries))
        for (const auto& entry : entries)
            if (!entry.is_directory && entry.name.rfind("Tavik", 0) == 0) present.push_back(entry.name);

    std::vector<std::string> files;
    for (size_t i = 1; i < chain.size() && !exchange_cancelled(); i++) {
        const int from = chain[i - 1], to = chain[i];
        if (targetVersion != 0 && targetVersion < to) continue;
        const std::string name = DownloadPatchFile(present, to, from);
        // a later step cannot apply without this one
        if (name.empty()) break;
        files.push_back(name);
    }
    return files;
}

std::string Simulation::PatchProgramPath(std::string& why) const
{
    if (patchProgramName.empty() || patchProgramName.find('/') != std::string::npos) {
        why = patchProgramName.empty() ? "this build has no patch program" : "the patch program's name holds a folder";
        return std::string();
    }
    const std::string path = platform::program_folder() + patchProgramName;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || ::access(path.c_str(), X_OK) != 0) {
        why = "the patch program " + path + " is missing or cannot be run";
        return std::string();
    }
    return path;
}

ErrorRecord Simulation::start_patch_program_and_close(const std::vector<std::string>& arguments)
{
    std::string why;
    const std::string program = PatchProgramPath(why);
    std::string reason;
    // its own session: the shutdown of this program does not reach it
    platform::ProcessOptions options;
    options.new_session = true;
    if (program.empty() || platform::start_process(program, arguments, options, reason) < 0) {
        ErrorRecord error("Could not start the patch program: " + (program.empty() ? why : reason) +
                          ". Nothing was changed and the program keeps running.");
        return error.set_error(ERRCODE_FAILED);
    }
    if (endProgramHook) {
        TD->PrintNotice("The patch program runs: the program closes.");
        endProgramHook();
    }
    else TD->PrintNotice("The patch program runs: close the program to let it finish.");
    return ErrorRecord();
}

ErrorRecord Simulation::ApplyIncrementalUpdates(int targetVersion)
{
    int steps = 0;
    const std::vector<std::string> files = DownloadIncrementalUpdates(targetVersion, &steps);
    // nothing to install is no failure; a chain that cannot be had, or a step missing, is
    if (steps < 0 || static_cast<int>(files.size()) < steps) {
        ErrorRecord error(steps < 0 ? std::string("no update chain could be had from the web host; nothing was installed")
                                    : "only " + std::to_string(files.size()) + " of " + std::to_string(steps) +
                                          " patch files could be had and verified; nothing was installed");
        return error.set_error(ERRCODE_FAILED);
    }
    if (files.empty()) return ErrorRecord();
    TD->PrintNotice("Verified patch files in " + UpdatesFolder() + " : " + JoinText(files, ", "));
    TD->PrintNotice("Attempting to apply patches.");
    // this program's path, then the verified patch files in chain order
    std::vector<std::string> arguments = {platform::program_path()};
    for (const std::string& file : files) arguments.push_back(UpdatesFolder() + file);
    return start_patch_program_and_close(arguments);
}

ErrorRecord Simulation::RollbackVersion(int version)
{
    TD->PrintNotice("Attempting to rollback version.");
    return start_patch_program_and_close({platform::program_path(), "rollback", std::to_string(version)});
}
