#pragma once

// Starting other programs and opening documents. Programs are started with an argument vector,
// never through a shell, so no argument can add further arguments or commands.

#include <string>
#include <vector>

namespace platform {

// Starts program (a path, or a name looked up in PATH when it holds no "/") with the given
// arguments; the child is reaped in the background. True when the program was started.
bool start_process(const std::string& program, const std::vector<std::string>& arguments);

// Opens a document, folder or web address with the desktop's default handler (xdg-open).
bool open_document(const std::string& target);

} // namespace platform
