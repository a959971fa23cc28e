#include "text/PathUtils.h"

#include "platform/Files.h"
#include "platform/Process.h"

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

std::string GetProgramDirectory()
{
    std::string path = platform::program_path();
    size_t last = path.find_last_of("/\\");
    if (last != std::string::npos) path.resize(last);
    return path + "/";
}

std::string GetProgramFileName()
{
    std::string path = platform::program_path();
    size_t last = path.find_last_of("/\\");
    if (last == std::string::npos) return std::string();
    return path.substr(last + 1);
}

std::vector<std::string> ListDirectoryFiles(const std::string& folder, const std::string& beginning, const std::string& ending)
{
    std::vector<platform::DirectoryEntry> entries;
    if (!platform::list_directory(folder, entries)) return {};

    std::vector<platform::DirectoryEntry> kept;
    for (platform::DirectoryEntry& entry : entries) {
        if (entry.is_directory) continue;
        const std::string& name = entry.name;
        if (name.size() < ending.size()) continue;
        if (!beginning.empty() && name.compare(0, beginning.size(), beginning) != 0) continue;
        if (!ending.empty() && name.compare(name.size() - ending.size(), ending.size(), ending) != 0) continue;
        kept.push_back(std::move(entry));
    }
    std::sort(kept.begin(), kept.end(), [](const platform::DirectoryEntry& a, const platform::DirectoryEntry& b) {
        return std::tie(a.creation_ns, a.modification_ns, a.name) < std::tie(b.creation_ns, b.modification_ns, b.name);
    });

    std::vector<std::string> paths;
    paths.reserve(kept.size());
    for (const platform::DirectoryEntry& entry : kept) paths.push_back(folder + entry.name);
    return paths;
}

namespace {

// An executable file that the system can run: an ELF image or a script with "#!". Other files
// with the execute bit (common on shared and removable drives) are documents.
bool is_runnable_program(const std::string& file)
{
    struct stat st {};
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(file.c_str(), X_OK) != 0) return false;
    char magic[4] = {};
    std::ifstream in(file, std::ios::binary);
    in.read(magic, sizeof(magic));
    if (in.gcount() >= 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F') return true;
    return in.gcount() >= 2 && magic[0] == '#' && magic[1] == '!';
}

} // namespace

void OpenWithShell(const std::string& file, const std::vector<std::string>& arguments)
{
    if (file.empty()) return;
    // A program is started directly with its arguments; a web address, a folder or a document goes
    // to the desktop's handler.
    if (file.find("://") == std::string::npos && is_runnable_program(file)) {
        // a bare name is a file of the current folder, not a name to look up in PATH
        platform::start_process(file.find('/') == std::string::npos ? "./" + file : file, arguments);
    }
    else platform::open_document(file);
}
