#include "platform/Files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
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
    return documents + USER_FOLDER_NAME;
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

namespace {

constexpr const char* TEMPORARY_MARK = ".saving.";

bool all_digits(const std::string& text, size_t begin, size_t end)
{
    if (begin >= end || end - begin > 18) return false;
    for (size_t i = begin; i < end; i++)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// The target name and writer of a temporary file name; false for any other name.
bool parse_temporary_name(const std::string& name, std::string& target, long& pid)
{
    const size_t mark = name.rfind(TEMPORARY_MARK);
    if (mark == std::string::npos || mark == 0) return false;
    const size_t pid_begin = mark + std::strlen(TEMPORARY_MARK);
    const size_t dot = name.find('.', pid_begin);
    if (dot == std::string::npos || !all_digits(name, pid_begin, dot) || !all_digits(name, dot + 1, name.size())) return false;
    target = name.substr(0, mark);
    pid = std::stol(name.substr(pid_begin, dot - pid_begin));
    return true;
}

} // namespace

std::string temporary_file_name(const std::string& target, int n)
{
    return target + TEMPORARY_MARK + std::to_string(getpid()) + "." + std::to_string(n);
}

int open_temporary_beside(const std::string& target, int mode, std::string& name)
{
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    remove_abandoned_temporaries(folder, target.substr(slash == std::string::npos ? 0 : slash + 1));
    static std::atomic<int> counter{0};
    for (int attempt = 0; attempt < 100; attempt++) {
        name = temporary_file_name(target, counter++ & 0x3fffffff);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    name.clear();
    return -1;
}

bool process_exists(long pid)
{
    if (pid <= 0 || pid > static_cast<long>(std::numeric_limits<pid_t>::max())) return false;
    // EPERM: it exists, under another user
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

int remove_abandoned_temporaries(const std::string& folder, const std::string& target_name)
{
    std::vector<DirectoryEntry> entries;
    if (!list_directory(folder, entries)) return 0;
    std::string base = folder.empty() ? std::string("./") : folder;
    if (base.back() != '/') base += '/';
    int removed = 0;
    for (const DirectoryEntry& entry : entries) {
        std::string target;
        long pid = 0;
        if (entry.is_directory || !parse_temporary_name(entry.name, target, pid)) continue;
        if (!target_name.empty() && target != target_name) continue;
        if (pid == static_cast<long>(getpid()) || process_exists(pid)) continue;
        const std::string path = base + entry.name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (unlink(path.c_str()) == 0) removed++;
    }
    return removed;
}

bool write_file_replacing(const std::string& target, const void* data, size_t size)
{
    if (target.empty()) return false;
    std::string temp;
    const int fd = open_temporary_beside(target, 0666, temp);
    if (fd < 0) return false;
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    bool ok = true;
    while (ok && done < size) {
        const ssize_t written = ::write(fd, bytes + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) ok = false;
        else done += static_cast<size_t>(written);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

} // namespace platform
