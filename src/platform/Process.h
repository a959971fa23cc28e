#pragma once

// Starting other programs and opening documents. Programs are started with an argument vector,
// never through a shell, so no argument can add further arguments or commands. A started program
// begins with the default signal mask and dispositions, whatever this process blocks.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Starts program (a path, or a name looked up in PATH when it holds no "/") with the given
// arguments; the child is reaped in the background. True when the program was started.
bool start_process(const std::string& program, const std::vector<std::string>& arguments);

// What a started program gets besides its arguments.
struct ProcessOptions {
    // variables set in the child's environment (replacing those of this process of that name)
    std::vector<std::pair<std::string, std::string>> set_environment;
    // variables of this process the child does not get
    std::vector<std::string> remove_environment;
    // standard input from /dev/null, and standard output and errors to this file (created with
    // mode 0600, emptied); all three inherited when empty
    std::string output_file;
    // its own session, so that signals of this process's terminal do not reach it
    bool new_session = false;
    // a descriptor of this process that the child gets as its descriptor 3 (none when negative)
    int child_fd3 = -1;
    // called, on a thread of its own, with the wait status once the child has ended
    std::function<void(int status)> on_exit;
};

// As start_process with the options. The process id, or -1 with the system's reason.
long start_process(const std::string& program, const std::vector<std::string>& arguments, const ProcessOptions& options,
                   std::string& reason);

// Opens a document, folder or web address with the desktop's default handler (xdg-open).
bool open_document(const std::string& target);

} // namespace platform
