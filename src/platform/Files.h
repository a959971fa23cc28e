#pragma once

// File-system stand-ins: where the program lives, the user's documents and data folders, folder
// creation and directory listing. Names are UTF-8 and pass through unchanged.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Full path of the running program (from /proc/self/exe); empty when it cannot be read.
std::string program_path();

// The user's documents folder, ending in "/": $XDG_DOCUMENTS_DIR when set and not empty, else
// $HOME/Documents/; empty when neither variable is usable.
std::string documents_folder();

// The current working directory followed by "/"; "./" when it cannot be read (it was removed,
// or its path cannot be had), so that names appended to it still name files in it.
std::string GetCurrentDirectoryPath();

// The user's documents folder as documents_folder() gives it; GetCurrentDirectoryPath() when
// there is none. Every user file is named by appending to it.
std::string GetDocumentsFolder();

// The name of the program's user folder under the documents folder.
inline constexpr const char* USER_FOLDER_NAME = "Tavik Data/";

// The program's user folder: documents_folder() + USER_FOLDER_NAME; empty when there is no
// documents folder.
std::string user_folder();

// The path a file name given in a command stands for: a name beginning with "/" unchanged, any
// other (a bare name or one with a relative folder part, "sub/name" or "../name") taken inside
// the folder, which then ends in "/"; without a folder the name is left relative to the current
// folder. "\" separators of a name typed in the Windows way become "/".
std::string resolve_in_folder(const std::string& folder, const std::string& name);

// Reading a whole file that the program itself or a user wrote, never a device: FIFOs, devices,
// sockets and folders are refused before anything is read or waited for, and a file larger than
// the bound is refused before it is read (a file that grows past it while read is refused too).
// The bytes are read in pieces of at most a MiB.
enum class ReadStatus { ok, missing, not_regular, too_large, failed };
ReadStatus read_regular_file(const std::string& path, size_t max_bytes, std::string& bytes);
// why a read was refused, for an error's Info ("not a regular file (a FIFO)", ...); the size bound
// in the text of too_large
std::string read_status_text(ReadStatus status, const std::string& path, size_t max_bytes);

// The folder of the running program (the folder of program_path()), ending in "/"; empty when the
// program's path cannot be read.
std::string program_folder();

// The user's manual, a PDF made at build time. The build folder holds it beside the program as
// BUILT_MANUAL_NAME, with the groff files it was made from in MANUAL_SOURCE_FOLDER beside it; an
// installed program finds both in MANUAL_INSTALL_FOLDER, relative to its own folder. The user
// folder holds the copy that the manual command opens, named after the program's version.
inline constexpr const char* BUILT_MANUAL_NAME = "TavikManual.pdf";
inline constexpr const char* MANUAL_SOURCE_FOLDER = "docs/";
inline constexpr const char* MANUAL_INSTALL_FOLDER = "../share/doc/tavik/";

// "TavikManual-v<version>.pdf", the name of the manual in the user folder.
std::string manual_file_name(int version);

// The built manual: beside the program, else in the install folder; empty when neither holds it.
std::string find_built_manual();

// The folder of the groff source beside a built manual (ending in "/"); empty when it is not there.
std::string manual_source_folder(const std::string& built_manual);

// Copies the built manual into the folder (which must exist) as manual_file_name(version) when the
// folder's copy is missing, differs in size or is older than the built one; the copy is written
// beside its target and renamed over it. True when the folder then holds the built manual, or,
// where no built one is found, its own copy.
bool place_manual(const std::string& folder, int version);

// Creates the folder and any missing parents; true when the folder exists afterwards.
bool make_folder(const std::string& path);

// Whether the path names an existing folder (relative paths from the current folder).
bool is_folder(const std::string& path);

// Whether the path names an existing folder in which files can be made.
bool is_writable_folder(const std::string& path);

struct DirectoryEntry {
    std::string name;          // the entry's name within its folder, bytes unchanged
    bool is_directory = false;
    int64_t creation_ns = 0;      // birth time in ns since the epoch; the change time where the
                                  // file system keeps no birth time
    int64_t modification_ns = 0;  // last modification in ns since the epoch
};

// The entries of a folder, without "." and ".."; false (and no entries) when the folder cannot
// be read.
bool list_directory(const std::string& folder, std::vector<DirectoryEntry>& entries);

// Temporary files: a file is written under a temporary name beside its target and renamed over
// the target once complete. The temporary name is the target's followed by ".saving.<pid>.<n>"
// (the writing process and a number), so that what a killed writer left is recognised later.

// The temporary name of the target for this process and the number n.
std::string temporary_file_name(const std::string& target, int n);

// Whether a process of the id exists (one of another user included).
bool process_exists(long pid);

// Creates a new temporary file for the target (O_EXCL, never through a link) with the mode,
// open for writing; its descriptor, and its name in `name`; -1 when none could be made (EBUSY when
// another run holds the target for writing: see FileWriteLock; ETXTBSY when the target is the
// command file being read: see set_command_file). The temporary files of the target
// that killed writers left are removed first.
int open_temporary_beside(const std::string& target, int mode, std::string& name);

// The replacement of a file written by name through a temporary file beside it: begin() makes
// the temporary (with the access rights of a regular file it replaces; beside the file a symbolic
// link points to), filled with the target's present bytes when asked (for appends); the writer
// then writes temporary() by name, and commit() syncs it and renames it over the target. Until
// commit() succeeds the target is untouched; an uncommitted temporary is removed when the object
// goes.
class FileReplacement {
public:
    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement() { discard(); }

    // false (errno set, no temporary left) when the target is no regular file (a device, a FIFO,
    // a folder: never replaced), or the temporary cannot be made or the copy fails; a missing
    // target gives an empty start
    bool begin(const std::string& target, bool copy_target);
    const std::string& temporary() const { return temporary_name; }
    // false (errno set, the target untouched, the temporary removed) when a step fails
    bool commit();
    void discard();

private:
    std::string target_name, temporary_name;
};

// A lock that one run of the program holds on a file while it writes it (an advisory flock of the
// whole file), so that a second run, in this or another process, which takes the same lock
// before it writes, is refused rather than mixing its bytes with the first's. The lock lives as
// long as the object (or until release()); a file that does not exist is created empty to hold it.
class FileWriteLock {
public:
    FileWriteLock() = default;
    FileWriteLock(const FileWriteLock&) = delete;
    FileWriteLock& operator=(const FileWriteLock&) = delete;
    ~FileWriteLock() { release(); }

    enum class Result { TAKEN, HELD_ELSEWHERE, UNAVAILABLE };
    // Takes the lock on path (a lock held on another file is released first; one held on path
    // already stays). HELD_ELSEWHERE when another holder has it (its process id in holder, -1
    // when the system does not tell); UNAVAILABLE (errno set) when the file cannot be opened.
    Result acquire(const std::string& path, long& holder);
    void release();
    bool held() const { return fd >= 0; }
    const std::string& path() const { return locked_path; }
    // Whether the descriptor is open on the locked file (the same device and inode): false when
    // no lock is held, or the file now under the lock's name is another.
    bool holds_file_of(int descriptor) const;

private:
    int fd = -1;
    std::string locked_path;
};

// Whether another holder than this object's caller holds a FileWriteLock on path: the holder's
// process id, -1 when held by a process the system does not name, 0 when the file is free or does
// not exist. A lock this process holds through another FileWriteLock counts as held.
long file_write_lock_holder(const std::string& path);

// The command file the program reads its lines from, set once it is open: no save writes it (a
// file written over it would be read on as commands). The file is known by its device and inode,
// whatever name a save gives it; an empty path forgets it.
void set_command_file(const std::string& path);
// Whether the path, or the descriptor, names the command file being read (false when none is).
bool is_command_file(const std::string& path);
bool is_command_file_descriptor(int descriptor);

// Replaces a file's contents in one step: the bytes go to a temporary file beside it, synced,
// then renamed over it; false, the old file untouched, when any step fails or the target is no
// regular file.
bool write_file_replacing(const std::string& target, const void* data, size_t size);

// Removes from the folder ("" for the working folder) the temporary files whose writing process
// no longer exists: those of the target file name (a name within the folder) when it is given,
// else all of them. Only regular files are removed, never this process's own. The number
// removed.
int remove_abandoned_temporaries(const std::string& folder, const std::string& target_name = std::string());

} // namespace platform
