#pragma once

// The file and folder dialogs, through zenity when it is on PATH (started with an argument vector,
// its answer read from its output). A path holding CR, LF or NUL is refused: lines of command
// files and simulation files could not carry it.

#include <string>

namespace media {

struct DialogAnswer {
    // no dialog program could be started
    bool available = true;
    // the chosen path; empty when cancelled or refused
    std::string path;
    // why a returned path was refused (empty otherwise)
    std::string refused;
};

// initialFolder empty: the working folder
DialogAnswer choose_open_file(const std::string& initialFolder);
DialogAnswer choose_save_file();
DialogAnswer browse_for_folder();

// the dialog program's path ("zenity" looked up in PATH), empty when none is installed
std::string dialog_program();

// a dialog's output as a path: the first line without its line end; refused (empty, with the
// reason) when it holds a CR or a NUL
DialogAnswer path_from_output(const std::string& output);

} // namespace media
