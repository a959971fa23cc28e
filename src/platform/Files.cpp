#include "platform/Files.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string program_path()
{
    std::string buffer(4096, '\0');
    while (true) {
        ssize_t len = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (len < 0) return std::string();
        if (static_cast<size_t>(len) < buffer.size()) {
            buffer.resize(static_cast<size_t>(len));
            return buffer;
        }
        // The path may have been cut: try again with more room.
        if (buffer.size() >= (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

static std::string with_trailing_slash(std::string path)
{
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

std::string documents_folder()
{
    const char* xdg = std::getenv("XDG_DOCUMENTS_DIR");
    if (xdg && *xdg) return with_trailing_slash(xdg);
    const char* home = std::getenv("HOME");
    if (home && *home) return with_trailing_slash(home) + "Documents/";
    return std::string();
}

std::string GetCurrentDirectoryPath()
{
    std::string buffer(4096, '\0');
    while (true) {
        if (getcwd(buffer.data(), buffer.size())) {
            buffer.resize(std::char_traits<char>::length(buffer.data()));
            return with_trailing_slash(std::move(buffer));
        }
        if (errno != ERANGE || buffer.size() >= (1u << 20)) return "./";
        buffer.resize(buffer.size() * 2);
    }
}

std::string GetDocumentsFolder()
{
    std::string documents = documents_folder();
    return documents.empty() ? GetCurrentDirectoryPath() : documents;
}

std::string user_folder()
{
    std::string documents = documents_folder();
    if (documents.empty()) return std::string();
    return documents + "Tavik Data/";
}

bool is_folder(const std::string& path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_writable_folder(const std::string& path)
{
    return is_folder(path) && access(path.c_str(), W_OK | X_OK) == 0;
}

bool make_folder(const std::string& path)
{
    if (path.empty()) return false;
    // Create each level in turn; a level that already exists is fine.
    for (size_t pos = path.find('/', 1); ; pos = path.find('/', pos + 1)) {
        std::string level = path.substr(0, pos);
        if (!level.empty() && mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) return false;
        if (pos == std::string::npos) break;
    }
    return is_folder(path);
}

static int64_t to_ns(const struct statx_timestamp& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

bool list_directory(const std::string& folder, std::vector<DirectoryEntry>& entries)
{
    entries.clear();
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return false;
    const int dir_fd = dirfd(dir);
    while (dirent* de = readdir(dir)) {
        std::string name = de->d_name;
        if (name == "." || name == "..") continue;
        struct statx sx {};
        if (statx(dir_fd, de->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MTIME | STATX_CTIME | STATX_BTIME, &sx) != 0)
            continue; // removed while listing
        DirectoryEntry entry;
        entry.name = std::move(name);
        entry.is_directory = S_ISDIR(sx.stx_mode);
        entry.modification_ns = to_ns(sx.stx_mtime);
        entry.creation_ns = (sx.stx_mask & STATX_BTIME) ? to_ns(sx.stx_btime) : to_ns(sx.stx_ctime);
        entries.push_back(std::move(entry));
    }
    closedir(dir);
    return true;
}

} // namespace platform
