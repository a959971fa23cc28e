/*
 * Finds the program's and the user's folders through /proc, the environment and the working
 * directory, and reads, lists, locks and replaces files with direct POSIX calls. Both ways of
 * replacing a file go through open_temporary_beside, which refuses a target that is the command
 * file or is locked, clears what dead writers left and creates a uniquely named file; that file is
 * synced and then renamed over the target. Locks are flock locks on a descriptor, and their holder
 * is looked up in /proc/locks. The state shared by the whole process is the temporary-name counter
 * and the command file's identity, the latter under a mutex.
 */
#include "platform/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

std::string program_path()
{
    std::string buffer(4096, '\0');
    while (true) {
        // readlink adds no terminating null and cuts a long path without an error, so only a
        // result shorter than the buffer is known to be whole. One that fills all 4096 bytes is
        // read again with 8192, and so on up to 1 MiB, where the search gives up with an empty
        // path.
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
    // An empty path stays empty: a slash added to it would turn "no folder" into the root folder.
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

std::string documents_folder()
{
    // A variable that is set but empty counts as unset. The folder is not checked for existence
    // here.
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
            // The buffer still has its full length with nulls behind the path; without this cut
            // the slash would be appended after those nulls.
            buffer.resize(std::char_traits<char>::length(buffer.data()));
            return with_trailing_slash(std::move(buffer));
        }
        // ERANGE alone means that the buffer was too small; for any other error more room would
        // not help.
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
    // stat follows symbolic links, so a link to a folder counts as a folder.
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_writable_folder(const std::string& path)
{
    // Making an entry in a folder needs both write and search permission on it.
    return is_folder(path) && access(path.c_str(), W_OK | X_OK) == 0;
}

std::string resolve_in_folder(const std::string& folder, const std::string& name)
{
    std::string path = name;
    // The separators are converted before the test for a leading slash, so "\x" becomes "/x" and
    // counts as absolute. With the folder "/home/u" the name "sub\a.txt" gives
    // "/home/u/sub/a.txt"; ".." parts are kept as they are.
    for (char& c : path)
        if (c == '\\') c = '/';
    if ((!path.empty() && path[0] == '/') || folder.empty()) return path;
    return with_trailing_slash(folder) + path;
}

ReadStatus read_regular_file(const std::string& path, size_t max_bytes, std::string& bytes)
{
    // the kind is known before the open, so that opening a device has no effect on it
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? ReadStatus::missing : ReadStatus::failed;
    if (!S_ISREG(st.st_mode)) return ReadStatus::not_regular;
    if (static_cast<unsigned long long>(st.st_size) > max_bytes) return ReadStatus::too_large;
    // (a FIFO put in its place meanwhile opens without waiting for a writer, and is refused)
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadStatus::missing : ReadStatus::failed;
    ReadStatus status = ReadStatus::ok;
    std::string content;
    try {
        // The checks are repeated on the open descriptor, because the name may have come to mean
        // another file between stat and open.
        if (::fstat(fd, &st) != 0) status = ReadStatus::failed;
        else if (!S_ISREG(st.st_mode)) status = ReadStatus::not_regular;
        else if (static_cast<unsigned long long>(st.st_size) > max_bytes) status = ReadStatus::too_large;
        else content.reserve(static_cast<size_t>(st.st_size));
        // The size from fstat only reserves memory; the loop reads until the end of the file, so a
        // file that grew or shrank meanwhile is still read as it is. With a bound of 10 and 10
        // bytes held, room is 1: a read of 0 bytes ends the file within the bound, while a read of
        // 1 byte makes 11 and gives too_large.
        constexpr size_t PIECE = size_t(1) << 20;
        while (status == ReadStatus::ok) {
            // one byte past the bound tells a file that grew beyond it
            const size_t room = max_bytes - std::min(max_bytes, content.size()) + 1;
            const size_t at = content.size();
            content.resize(at + std::min(PIECE, room));
            const ssize_t got = ::read(fd, content.data() + at, content.size() - at);
            if (got < 0 && errno == EINTR) {
                // Takes back the space added for this read; otherwise its null bytes would count
                // as file content on the next turn.
                content.resize(at);
                continue;
            }
            if (got < 0) status = ReadStatus::failed;
            // Keeps just the bytes that arrived; a failed read (-1) adds none.
            content.resize(at + static_cast<size_t>(std::max<ssize_t>(got, 0)));
            if (got == 0) break;
            if (content.size() > max_bytes) status = ReadStatus::too_large;
        }
    }
    catch (const std::bad_alloc&) {
        status = ReadStatus::failed;
    }
    ::close(fd);
    // The caller's text is replaced on success alone; after any other status it holds what it held
    // before.
    if (status == ReadStatus::ok) bytes = std::move(content);
    return status;
}

std::string read_status_text(ReadStatus status, const std::string& path, size_t max_bytes)
{
    const std::string name = "\"" + path + "\"";
    switch (status) {
    case ReadStatus::ok: return name;
    case ReadStatus::missing: return name + " : no such file";
    case ReadStatus::not_regular: {
        // The status does not carry the kind, so the path is looked at again. If it has gone or
        // become a regular file since, the general wording stays.
        struct stat st {};
        std::string kind = "not a regular file";
        if (::stat(path.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) kind = "a folder, not a file";
            else if (S_ISFIFO(st.st_mode)) kind = "a FIFO, not a regular file";
            else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) kind = "a device, not a regular file";
            else if (S_ISSOCK(st.st_mode)) kind = "a socket, not a regular file";
        }
        return name + " : " + kind + "; not read";
    }
    case ReadStatus::too_large: return name + " : larger than " + std::to_string(max_bytes) + " bytes; not read";
    case ReadStatus::failed: break;
    }
    return name + " : cannot be read";
}

std::string program_folder()
{
    const std::string path = program_path();
    const size_t slash = path.rfind('/');
    // The slash is kept, so that names can be appended directly.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string manual_file_name(int version) { return "TavikManual-v" + std::to_string(version) + ".pdf"; }

// The size and modification time of a regular file; false when it is none.
static bool regular_file_status(const std::string& path, struct stat& st)
{
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string find_built_manual()
{
    const std::string folder = program_folder();
    if (folder.empty()) return std::string();
    struct stat st {};
    // The order decides: a manual beside the program wins over the installed one. For a program in
    // "/usr/bin/" the second candidate is "/usr/bin/../share/doc/tavik/TavikManual.pdf".
    for (const std::string& candidate : {folder + BUILT_MANUAL_NAME, folder + MANUAL_INSTALL_FOLDER + BUILT_MANUAL_NAME})
        if (regular_file_status(candidate, st)) return candidate;
    return std::string();
}

std::string manual_source_folder(const std::string& built_manual)
{
    const size_t slash = built_manual.rfind('/');
    if (slash == std::string::npos) return std::string();
    const std::string source = built_manual.substr(0, slash + 1) + MANUAL_SOURCE_FOLDER;
    return is_folder(source) ? source : std::string();
}

// The whole contents of a regular file of at most `limit` bytes; false when it cannot be read.
static bool read_manual_bytes(const std::string& path, size_t limit, std::string& contents)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // The size is checked before the memory is taken, so an oversized file costs no allocation.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit;
    if (ok) {
        try {
            contents.resize(static_cast<size_t>(st.st_size));
        }
        catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    size_t done = 0;
    while (ok && done < contents.size()) {
        const ssize_t got = ::read(fd, contents.data() + done, contents.size() - done);
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 bytes here means that the file became shorter than fstat said; this fails
        // rather than passing on a tail of nulls. After a failure contents may be partly filled
        // and must not be used.
        if (got <= 0) ok = false;
        else done += static_cast<size_t>(got);
    }
    ::close(fd);
    return ok;
}

bool place_manual(const std::string& folder, int version)
{
    if (!is_folder(folder)) return false;
    const std::string built = find_built_manual();
    const std::string target = with_trailing_slash(folder) + manual_file_name(version);
    struct stat from {}, to {};
    const bool present = regular_file_status(target, to);
    // Without a built manual there is nothing to compare with, so an existing copy is accepted
    // whatever its age.
    if (built.empty() || !regular_file_status(built, from)) return present;
    // The copy gets its own, later modification time when it is written, so the next call stops
    // here until the built manual changes.
    if (present && to.st_size == from.st_size && to.st_mtime >= from.st_mtime) return true;
    // a manual is a few hundred kB: anything far larger is no manual of ours
    constexpr size_t MANUAL_SIZE_LIMIT = size_t(64) << 20;
    std::string contents;
    if (!read_manual_bytes(built, MANUAL_SIZE_LIMIT, contents)) return false;
    return write_file_replacing(target, contents.data(), contents.size());
}

bool make_folder(const std::string& path)
{
    if (path.empty()) return false;
    // Create each level in turn; a level that already exists is fine.
    for (size_t pos = path.find('/', 1); ; pos = path.find('/', pos + 1)) {
        // The search starts at index 1 so that a leading slash does not give an empty level:
        // "/a/b/c" makes "/a", "/a/b" and, once no slash is left, the whole path.
        std::string level = path.substr(0, pos);
        // EEXIST is also reported when the name belongs to a plain file; the is_folder test at the
        // end catches that for the last level, and mkdir of the next level fails for an earlier
        // one.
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
        // Each name is looked up relative to the open folder, so the result does not depend on the
        // folder's path staying the same. Links are not followed: a link to a folder is listed
        // with is_directory false.
        if (statx(dir_fd, de->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_MTIME | STATX_CTIME | STATX_BTIME, &sx) != 0)
            continue; // removed while listing
        DirectoryEntry entry;
        entry.name = std::move(name);
        entry.is_directory = S_ISDIR(sx.stx_mode);
        entry.modification_ns = to_ns(sx.stx_mtime);
        // The returned mask tells whether the file system really supplied a birth time.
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
    // At most 18 digits always fit a 64-bit long, so the std::stol in parse_temporary_name cannot
    // overflow and throw. An empty range is no number.
    if (begin >= end || end - begin > 18) return false;
    for (size_t i = begin; i < end; i++)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// The target name and writer of a temporary file name; false for any other name.
bool parse_temporary_name(const std::string& name, std::string& target, long& pid)
{
    // The last mark is the one that counts, since a target's own name may contain the mark.
    // "out.txt.saving.812.3" gives the target "out.txt" and the process 812; a name that begins
    // with the mark has no target and is refused.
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
    // This form and parse_temporary_name must change together, or abandoned files are no longer
    // recognised.
    return target + TEMPORARY_MARK + std::to_string(getpid()) + "." + std::to_string(n);
}

int open_temporary_beside(const std::string& target, int mode, std::string& name)
{
    name.clear();
    // the command file being read is not replaced under its reader
    if (is_command_file(target)) {
        errno = ETXTBSY;
        return -1;
    }
    // a file that a run holds for writing (FileWriteLock) is not replaced under it
    if (file_write_lock_holder(target)) {
        errno = EBUSY;
        return -1;
    }
    const size_t slash = target.rfind('/');
    // "dir/a.txt" is split into "dir/" and "a.txt"; a bare name gives an empty folder, which
    // stands for the working folder.
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    remove_abandoned_temporaries(folder, target.substr(slash == std::string::npos ? 0 : slash + 1));
    // The counter is shared by all threads, so two saves of one target in this process get
    // different names. The mask keeps the number from going negative after a wrap; a minus sign
    // would make the name unrecognisable to parse_temporary_name.
    static std::atomic<int> counter{0};
    for (int attempt = 0; attempt < 100; attempt++) {
        name = temporary_file_name(target, counter++ & 0x3fffffff);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        // Only a name already taken is worth another number; any other error would come back, and
        // its errno is left for the caller.
        if (errno != EEXIST) break;
    }
    name.clear();
    return -1;
}

bool process_exists(long pid)
{
    // kill gives 0 and negative ids a meaning of their own (process groups, or every process), and
    // a larger value would be cut by the cast to pid_t, so neither gets that far.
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
        // This process's own files may belong to a save running in another thread. If a dead
        // writer's id has been given to a new process, its file stays until that process ends too.
        if (pid == static_cast<long>(getpid()) || process_exists(pid)) continue;
        const std::string path = base + entry.name;
        struct stat st {};
        // lstat looks at the entry itself, so a symbolic link with such a name is left alone.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (unlink(path.c_str()) == 0) removed++;
    }
    return removed;
}

namespace files_replacing {

// Whether a file may be put in place of what the name holds: nothing, or a regular file. A device,
// a FIFO, a socket or a folder is never replaced (the rename would take a device node away from
// every program of the machine); errno EINVAL then.
bool may_be_replaced(const std::string& target)
{
    struct stat st {};
    // A missing target may be replaced; any other failure of stat refuses, with its errno kept for
    // the caller.
    if (::stat(target.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISREG(st.st_mode)) return true;
    errno = EINVAL;
    return false;
}

} // namespace files_replacing

bool FileReplacement::begin(const std::string& target, bool copy_target)
{
    // An object can be used again: a temporary left from an earlier begin is removed before its
    // name is overwritten.
    discard();
    target_name = target;
    // a symbolic link stays: the file it points to is replaced
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* resolved = ::realpath(target.c_str(), nullptr)) {
            target_name = resolved;
            std::free(resolved);
        }
    }
    if (!files_replacing::may_be_replaced(target_name)) return false;
    // The temporary must lie in the target's own folder, since rename cannot move a file across
    // file systems. Mode 0666 less the umask is what a new target keeps; an existing one passes on
    // its rights below.
    const int fd = open_temporary_beside(target_name, 0666, temporary_name);
    if (fd < 0) return false;
    bool ok = true;
    const int source = ::open(target_name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const bool regular = source >= 0 && ::fstat(source, &st) == 0 && S_ISREG(st.st_mode);
    // The owner is set before the mode, because a change of owner can clear the set-user-ID and
    // set-group-ID bits that fchmod then restores. A refused change of owner is no failure, so its
    // errno is wiped.
    if (regular) {
        // a replaced file keeps its access rights (its owner only where this process may set it)
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) errno = 0;
        (void)::fchmod(fd, st.st_mode & 07777);
    }
    if (copy_target && regular) {
        std::vector<char> piece(size_t(1) << 20);
        for (;;) {
            const ssize_t got = ::read(source, piece.data(), piece.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // 0 is the end of the source and a full copy; a negative count is a read error.
                ok = got == 0;
                break;
            }
            // write may take fewer bytes than it is given, so the rest of the piece is offered
            // again until all of it is written.
            for (ssize_t done = 0; ok && done < got;) {
                const ssize_t written = ::write(fd, piece.data() + done, static_cast<size_t>(got - done));
                if (written < 0 && errno == EINTR) continue;
                if (written <= 0) ok = false;
                else done += written;
            }
            if (!ok) break;
        }
    }
    else if (copy_target && (source >= 0 || errno != ENOENT)) {
        // a target that cannot be read, or is no file, would lose what it holds
        if (source >= 0) errno = EINVAL;
        ok = false;
    }
    // The closes and the unlink in discard may change errno, so the cause is saved first; a
    // failure is never reported with errno 0.
    const int cause = errno;
    if (source >= 0) ::close(source);
    // close stands before ok so that it runs even after a failure; it can itself report a write
    // error.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        discard();
        errno = cause ? cause : EIO;
    }
    return ok;
}

bool FileReplacement::commit()
{
    // Without a successful begin, or after an earlier commit or discard, there is nothing to put
    // in place.
    if (temporary_name.empty()) return false;
    // The writer worked by name, so the file is opened again just to be synced; fsync covers the
    // file's data whichever descriptor wrote it. The writer must have flushed and closed its
    // stream before this call. Syncing ahead of the rename keeps the target's name from reaching a
    // file whose bytes are not yet on disk.
    const int fd = ::open(temporary_name.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary_name.c_str(), target_name.c_str()) == 0;
    const int cause = errno;
    // After the rename the temporary name no longer exists; clearing it leaves the destructor
    // nothing to remove.
    if (ok) temporary_name.clear();
    else {
        discard();
        errno = cause;
    }
    return ok;
}

void FileReplacement::discard()
{
    // May be called repeatedly, since the cleared name makes later calls do nothing. unlink can
    // change errno, which is why begin and commit save it around this call.
    if (!temporary_name.empty()) ::unlink(temporary_name.c_str());
    temporary_name.clear();
}

bool write_file_replacing(const std::string& target, const void* data, size_t size)
{
    // The target name is used as given: unlike FileReplacement, the rename takes the place of a
    // symbolic link itself, and the new file gets mode 0666 less the umask rather than the old
    // file's rights.
    if (target.empty() || !files_replacing::may_be_replaced(target)) return false;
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

//////////////////////////////////////////////////////////////////////////////////////////////////
// Write locks

namespace write_locks {

// The process that holds an flock write lock on the file of the status, as the kernel lists it in
// /proc/locks ("1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF", the device
// numbers in hexadecimal); -1 when none is listed.
long listed_holder(const struct stat& st)
{
    std::ifstream locks("/proc/locks");
    char device[64];
    // Builds the text that the last field read must equal: major 8, minor 1 and inode 1234 give
    // "08:01:1234".
    std::snprintf(device, sizeof(device), "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, where;
        if (!(fields >> number >> kind)) continue;
        // a lock others wait for is listed after "->"
        if (kind == "->") fields >> kind;
        if (!(fields >> mode >> access >> pid >> where)) continue;
        if (kind != "FLOCK" || where != device) continue;
        char* end = nullptr;
        const long value = std::strtol(pid.c_str(), &end, 10);
        // The whole field must be a positive number; otherwise the search goes on with the next
        // line.
        if (end && *end == '\0' && value > 0) return value;
    }
    return -1;
}

// Whether the descriptor's file is locked by a holder other than the descriptor: it tries the lock
// and gives it back at once.
bool locked_elsewhere(int fd)
{
    // An flock belongs to the open file description, not to the process, so a lock taken through
    // another open of the same file is seen even within this process.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

} // namespace write_locks

FileWriteLock::Result FileWriteLock::acquire(const std::string& path, long& holder)
{
    holder = 0;
    // Opening the path again would make a second description, which would conflict with the lock
    // already held. The comparison is by path text.
    if (fd >= 0 && path == locked_path) return Result::TAKEN;
    // The old lock goes before the new one is tried, so a failed acquire on another path leaves no
    // lock at all.
    release();
    // flock needs no write access, so an existing file is opened for reading only; it is created
    // just when it is missing.
    int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0 && errno == ENOENT) opened = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (opened < 0) return Result::UNAVAILABLE;
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
        const int cause = errno;
        struct stat st {};
        // The holder is looked up while the descriptor is open, as fstat supplies the device and
        // inode to search for.
        if (cause == EWOULDBLOCK) holder = ::fstat(opened, &st) == 0 ? write_locks::listed_holder(st) : -1;
        ::close(opened);
        errno = cause;
        return cause == EWOULDBLOCK ? Result::HELD_ELSEWHERE : Result::UNAVAILABLE;
    }
    fd = opened;
    locked_path = path;
    return Result::TAKEN;
}

bool FileWriteLock::holds_file_of(int descriptor) const
{
    struct stat mine {}, theirs {};
    if (fd < 0 || ::fstat(fd, &mine) != 0 || ::fstat(descriptor, &theirs) != 0) return false;
    // A rename over the locked path leaves the lock on the old inode, so the path text alone would
    // not show that the file is now another.
    return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

void FileWriteLock::release()
{
    // Closing the descriptor is what gives up the lock. O_CLOEXEC at the open keeps a program
    // started by exec from inheriting the descriptor and holding the lock on.
    if (fd >= 0) ::close(fd);
    fd = -1;
    locked_path.clear();
}

long file_write_lock_holder(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 0;
    long holder = 0;
    struct stat st {};
    // The probe uses a descriptor of its own, which is why locks of this process are found too; a
    // file that cannot be opened was already reported as free.
    if (write_locks::locked_elsewhere(fd)) holder = ::fstat(fd, &st) == 0 ? write_locks::listed_holder(st) : -1;
    ::close(fd);
    return holder;
}

namespace command_file {

// While known is false nothing matches, so the zero device and inode are never compared as a real
// file.
struct Identity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// Guards identity, which saves in other threads may read while set_command_file replaces it.
std::mutex mutex;
Identity identity;

bool matches(const struct stat& st)
{
    std::lock_guard<std::mutex> lock(mutex);
    return identity.known && identity.device == st.st_dev && identity.inode == st.st_ino;
}

} // namespace command_file

void set_command_file(const std::string& path)
{
    command_file::Identity found;
    struct stat st {};
    // The file is looked up before the mutex is taken, so no file access happens under it. A path
    // that stat cannot find also forgets the previous command file.
    if (!path.empty() && ::stat(path.c_str(), &st) == 0) found = command_file::Identity{true, st.st_dev, st.st_ino};
    std::lock_guard<std::mutex> lock(command_file::mutex);
    command_file::identity = found;
}

bool is_command_file(const std::string& path)
{
    struct stat st {};
    // stat follows links, so a symbolic or hard link to the command file is recognised as well.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && command_file::matches(st);
}

bool is_command_file_descriptor(int descriptor)
{
    struct stat st {};
    return ::fstat(descriptor, &st) == 0 && command_file::matches(st);
}

} // namespace platform
