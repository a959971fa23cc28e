#pragma once

// The program's own folder and file name, listing of numbered files in a folder, and opening
// documents or starting programs.

#include <string>
#include <vector>

// The running program's folder, ending in "/".
std::string GetProgramDirectory();

// The running program's file name, without its folder.
std::string GetProgramFileName();

// Full paths (folder + name, no separator inserted) of the files of a folder whose names begin with
// beginning and end with ending (each may be empty), oldest first by creation time; folders are
// skipped. Empty when the folder cannot be read. Entries created at the same time are ordered by
// modification time, then by name.
std::vector<std::string> ListDirectoryFiles(const std::string& folder, const std::string& beginning, const std::string& ending);

// Opens a document, folder or web page with the desktop's handler, or starts a program with the
// given arguments. Each argument reaches the program as one argument, whatever it holds; no shell
// is involved. Gives no sign of failure, as the callers expect.
void OpenWithShell(const std::string& file, const std::vector<std::string>& arguments = {});
