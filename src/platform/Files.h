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
// open for writing; its descriptor, and its name in `name`; -1 when none could be made. The
// temporary files of the target that killed writers left are removed first.
int open_temporary_beside(const std::string& target, int mode, std::string& name);

// Replaces a file's contents in one step: the bytes go to a temporary file beside it, synced,
// then renamed over it; false, the old file untouched, when any step fails.
bool write_file_replacing(const std::string& target, const void* data, size_t size);

// Removes from the folder ("" for the working folder) the temporary files whose writing process
// no longer exists: those of the target file name (a name within the folder) when it is given,
// else all of them. Only regular files are removed, never this process's own. The number
// removed.
int remove_abandoned_temporaries(const std::string& folder, const std::string& target_name = std::string());

} // namespace platform
