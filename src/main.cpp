// The terminal program: one simulation driven by command lines from a file, from standard input
// and from script clients.
//
//   tavik [--window] [--commands FILE] [--remote-clients] [port [device [back [password]]]]
//   tavik FILE
//   tavik --version | --help
//
// Lines run one at a time as console lines. Batch lines (those of the file, then those of
// standard input when it is not a terminal) are echoed, and after a line that left a run going
// the next line waits until the run has stopped, as it waits for an exchange with the web host
// that the line started (which goes on beside the interpreter otherwise). The first batch line
// that fails ends the batch: "line N: <the line>" goes to standard error, nothing after it runs,
// and the program ends with status 1. After the file a terminal is read line by line; typed lines
// go on after a failure. "tavik FILE" (a first argument that is no port number but a readable
// file) runs the file and ends at its end. "back" reads no input at all (a background instance,
// driven by script clients). At the end of input the program ends, unless the script server
// runs: then it serves until the server stops. SIGINT and SIGTERM end the program in order (the
// run stopped, its data written, an exchange with the web host cut off); one that comes while a
// command runs is answered at once and takes effect when the command has finished, and a second
// one ends the program at once. Exit status 0; 1 when a batch line failed or a background
// instance could not listen for 10 s; 2 for bad arguments; 128 + the signal (130, 143) when a
// signal cut a run or a batch short.
//
// --window opens the program's window instead (console, data box and mesh area, menu bar): the
// file's lines run first in it, echoed, and the window takes no terminal input. Without a display
// or an OpenGL 3.3 context one line says why and the terminal console runs as without it. Closing
// the window, Alt+F4, SIGINT and SIGTERM shut the program down; "back" starts the window minimised.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/MainWindow.h"
#include "media/OffscreenImages.h"
#include "platform/Files.h"
#include "platform/Sockets.h"
#include "services/ScriptServer.h"
#include "simulation/Simulation.h"
#include "supermesh/SuperMeshGPU.h"
#include "text/Any.h"
#include "ui/WindowDisplay.h"

namespace {

constexpr int PROGRAM_VERSION = 340;

// A shutdown signal this process sent itself: the program closing itself in order (after starting
// the patch program), not a user or scheduler cutting it short.
bool from_this_program(const signalfd_siginfo& info) { return info.ssi_pid == static_cast<uint32_t>(getpid()); }
constexpr const char* PASSWORD_VARIABLE = "TAVIK_SERVER_PASSWORD";
// the descriptor through which a background instance tells newinstance that it listens
constexpr const char* READY_FD_VARIABLE = "TAVIK_INSTANCE_READY_FD";
// a background instance whose script server cannot listen this long ends with status 1
constexpr auto LISTEN_GIVE_UP = std::chrono::seconds(10);

constexpr const char* USAGE =
    "usage: tavik [--window] [--commands FILE] [--remote-clients] [port [device [back [password]]]]\n"
    "       tavik FILE\n"
    "       tavik --version\n"
    "  --window          open the program's window (the terminal console runs when no display or no\n"
    "                    OpenGL 3.3 context can be had); command-file lines run first in the window\n"
    "  FILE              run the command lines of FILE and end (exit status 1 at the first failing line)\n"
    "  --commands FILE   run the command lines of FILE first (each echoed; the first failing line ends the\n"
    "                    program with exit status 1)\n"
    "  --remote-clients  let script clients connect from other machines (needs a script-server password)\n"
    "  port              start the script server on this port (1 to 65535), if the password matches\n"
    "  device            GPU device number (an integer; -1: automatic)\n"
    "  back              a background instance: read no terminal input, serve script clients (with\n"
    "                    --window: the window starts minimised)\n"
    "  password          the script-server password; prefer the environment variable TAVIK_SERVER_PASSWORD,\n"
    "                    since arguments are visible to every user of the machine\n";

struct Arguments {
    std::string commandsFile;
    bool remoteClients = false;
    std::string port;
    int device = -1;
    bool back = false;
    std::string password;
    bool passwordArgument = false;
    bool help = false;
    bool version = false;
    bool window = false;
    // the file came as the only argument: the program ends at its end
    bool scriptFile = false;
};

bool is_all_digits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Whether the path names a file that can be read (a folder cannot); false with the reason.
bool readable_file(const std::string& path, std::string& reason)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || access(path.c_str(), R_OK) != 0) reason = std::strerror(errno);
    else if (S_ISDIR(st.st_mode)) reason = "it is a folder";
    else return true;
    return false;
}

bool parse_int(const std::string& text, int& value)
{
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && p == end;
}

// Reads the arguments; false (with the reason) for arguments the program does not take. The
// password argument is copied and blanked in the argument memory at once, so that listings of
// the machine's processes no longer show it.
bool parse_arguments(int argc, char** argv, Arguments& args, std::string& reason)
{
    std::vector<int> positional;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--commands") {
            if (i + 1 >= argc) {
                reason = "--commands needs a file name";
                return false;
            }
            args.commandsFile = argv[++i];
        }
        else if (arg == "--remote-clients") args.remoteClients = true;
        else if (arg == "--window") args.window = true;
        else if (arg == "--help" || arg == "-h") args.help = true;
        else if (arg == "--version") args.version = true;
        else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            reason = "unknown option " + arg;
            return false;
        }
        else positional.push_back(i);
    }
    if (positional.size() > 4) {
        reason = "too many arguments";
        return false;
    }
    if (positional.size() >= 4) {
        char* text = argv[positional[3]];
        args.password = text;
        args.passwordArgument = true;
        std::memset(text, 0, std::strlen(text));
    }
    // "tavik FILE": a first argument that is not a port number (not all digits) names a file
    if (!positional.empty() && !is_all_digits(argv[positional[0]])) {
        const std::string file = argv[positional[0]];
        if (positional.size() > 1 || !args.commandsFile.empty()) {
            reason = "a command file as first argument takes no further arguments: " + file;
            return false;
        }
        std::string why;
        if (!readable_file(file, why)) {
            reason = file + " is neither a port number (1 to 65535) nor a readable command file: " + why;
            return false;
        }
        args.commandsFile = file;
        args.scriptFile = true;
        return true;
    }
    if (!positional.empty()) {
        int port = 0;
        args.port = argv[positional[0]];
        if (!Simulation::ParsePortText(args.port, port)) {
            reason = "the port must be a number from 1 to 65535: " + args.port;
            return false;
        }
    }
    if (positional.size() >= 2 && !parse_int(argv[positional[1]], args.device)) {
        reason = std::string("the device must be an integer: ") + argv[positional[1]];
        return false;
    }
    if (positional.size() >= 3) args.back = std::string(argv[positional[2]]) == "back";
    return true;
}

std::string trimmed(const std::string& line)
{
    const size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const size_t last = line.find_last_not_of(" \t\r\n");
    return line.substr(first, last - first + 1);
}

// The console: runs lines on the simulation, watching for the shutdown signals meanwhile.
class Console {
    Simulation& sim;
    int signalFd;

public:
    bool stopRequested = false;

private:
    // batch lines are being run (a file, or standard input that is not a terminal)
    bool inBatch = false;

public:
    // a batch line failed: nothing more runs
    bool batchFailed = false;
    bool listenFailed = false;
    // the shutdown signal that cut a run or a batch short; 0 for none
    int cutShortBy = 0;

    // While batch lines run in the window, its painting and closing go on: waits are cut into
    // short slices that pump the window (a closed window stops the batch as a signal does).
    std::function<bool(int timeout_ms)> pumpWindow;

    Console(Simulation& sim_, int signalFd_) : sim(sim_), signalFd(signalFd_) {}

    bool stopped() const { return stopRequested || batchFailed; }

    // Waits up to timeout_ms (negative: without limit) for a shutdown signal or, when fd is not
    // negative, for input on fd. True when fd is readable.
    bool wait(int fd, int timeout_ms)
    {
        if (pumpWindow && fd < 0) {
            // the window's events and the signals in turns, for about the time asked
            constexpr int SLICE_MS = 20;
            for (int waited = 0;; waited += SLICE_MS) {
                if (!pumpWindow(0)) stopRequested = true;
                const int slice = timeout_ms < 0 ? SLICE_MS : std::min(SLICE_MS, timeout_ms - waited);
                poll_signals(std::max(slice, 0));
                if (stopRequested || (timeout_ms >= 0 && waited + SLICE_MS >= timeout_ms)) return false;
            }
        }
        return poll_signals(timeout_ms, fd);
    }

    // waits for a shutdown signal or input on fd (see wait)
    bool poll_signals(int timeout_ms, int fd = -1)
    {
        pollfd fds[2] = {{signalFd, POLLIN, 0}, {fd, POLLIN, 0}};
        int n = poll(fds, fd >= 0 ? 2 : 1, timeout_ms);
        if (n <= 0) return false;
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            if (read(signalFd, &info, sizeof(info)) > 0) {
                stopRequested = true;
                // (a signal the program sent itself closes it in order as asked: nothing was cut short)
                if (!cutShortBy && !from_this_program(info) && (inBatch || sim.IsSimulationRunning()))
                    cutShortBy = static_cast<int>(info.ssi_signo);
            }
        }
        return fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR));
    }

    // Runs blocking work (a command, the shutdown) while a thread of its own takes the shutdown
    // signals: a command may run for hours, and a signal must not wait for it unseen. The first
    // signal asks for the orderly end once the work is done and says so; a signal after that
    // ends the program at once, with 128 + the signal (what is not yet written is lost).
    template <typename Work>
    void watching_signals(Work&& work, bool announce = true)
    {
        int wake[2];
        if (pipe2(wake, O_CLOEXEC) != 0) {
            work();
            return;
        }
        std::thread watcher([&] {
            for (;;) {
                pollfd fds[2] = {{signalFd, POLLIN, 0}, {wake[0], POLLIN, 0}};
                if (poll(fds, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    return;
                }
                if (fds[1].revents) return;
                signalfd_siginfo info;
                if (!(fds[0].revents & POLLIN) || read(signalFd, &info, sizeof(info)) <= 0) continue;
                const int signo = static_cast<int>(info.ssi_signo);
                if (stopRequested) {
                    static const char message[] = "tavik: a second signal: ending at once.\n";
                    (void)!write(STDERR_FILENO, message, sizeof(message) - 1);
                    _exit(128 + signo);
                }
                stopRequested = true;
                // (without announcing, the simulation may already be going: it is not touched)
                if (!announce) continue;
                if (!cutShortBy && !from_this_program(info) && (inBatch || sim.IsSimulationRunning())) cutShortBy = signo;
                sim.TD->PrintNotice("The program ends when the running command has finished; a second signal ends it at once.");
            }
        });
        work();
        (void)!write(wake[1], "x", 1);
        watcher.join();
        close(wake[0]);
        close(wake[1]);
    }

    // Runs one line; a batch line is echoed and a run it left going is waited for. A failed
    // batch line ends the batch: its number and text go to standard error, any run is stopped.
    void run_line(const std::string& rawLine, bool batch, long lineNumber)
    {
        const std::string line = trimmed(rawLine);
        if (line.empty() || line[0] == '#' || stopped()) return;
        if (batch) sim.TD->PrintPlain("> " + ScriptServer::MaskPasswords(line));

        // A batch line returns its result to us, and its outcome: the code of its error when it
        // did not do what it says. A line that already asks for values keeps its own prefix.
        std::vector<std::string> values;
        int failure = 0;
        const std::string commandLine = batch && line[0] != '>' ? ">" + line : line;
        const unsigned exchangesBefore = sim.WebExchangesLaunched();
        bool ran = false;
        while (!ran) {
            watching_signals([&] {
                ran = batch ? sim.TryRunBatchLine(commandLine, &values, &failure) : sim.TryRunConsoleLine(commandLine, nullptr);
            });
            if (ran) break;
            // the command slot is busy with a script client's command: none is dropped
            if (stopRequested) return;
            wait(-1, 1);
            if (stopRequested) return;
        }
        if (!batch) return;
        if (failure) {
            batchFailed = true;
            // (the display copies its error lines to standard error unless the output is a
            // terminal: the error text is added only where it would be missing)
            std::cerr << "line " << lineNumber << ": " << ScriptServer::MaskPasswords(line) << "\n";
            if (isatty(STDOUT_FILENO) && !isatty(STDERR_FILENO) && values.size() == 1 && values[0].rfind("ERROR : ", 0) == 0)
                std::cerr << values[0] << "\n";
            std::cerr.flush();
            sim.StopSimulation();
            return;
        }
        // an exchange with the web host that the line started is waited for as a run is (the
        // signals still end it at once), and one that failed ends the batch
        if (sim.WebExchangesLaunched() != exchangesBefore) {
            while (sim.IsWebExchangeRunning() && !stopRequested) wait(-1, 100);
            if (!stopRequested && sim.LastWebExchangeFailed()) {
                batchFailed = true;
                std::cerr << "line " << lineNumber << ": " << ScriptServer::MaskPasswords(line)
                          << " (the exchange with the web host failed)\n";
                std::cerr.flush();
                sim.StopSimulation();
                return;
            }
        }
        while (sim.IsSimulationRunning() && !stopRequested) wait(-1, 100);
        // a run that this line left going and that stopped on an error ends the batch as well:
        // what follows would work on the state it left
        if (!stopRequested && sim.LastRunFailed()) {
            batchFailed = true;
            std::cerr << "line " << lineNumber << ": " << ScriptServer::MaskPasswords(line) << " (the run stopped on an error)\n";
            std::cerr.flush();
        }
    }

    void run_file(std::istream& file)
    {
        inBatch = true;
        long lineNumber = 0;
        for (std::string line; !stopped() && std::getline(file, line);) {
            wait(-1, 0);
            run_line(line, true, ++lineNumber);
        }
        inBatch = false;
    }

    // Standard input until its end: line by line, as a batch unless it is a terminal.
    void run_input()
    {
        const bool batch = !isatty(STDIN_FILENO);
        inBatch = batch;
        long lineNumber = 0;
        std::string pending;
        char buffer[65536];
        while (!stopped()) {
            if (!wait(STDIN_FILENO, -1)) continue;
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof(buffer));
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) break;
            pending.append(buffer, static_cast<size_t>(got));
            for (size_t end; !stopped() && (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                run_line(line, batch, ++lineNumber);
                wait(-1, 0);
            }
        }
        // a last line without its line end
        if (!stopped() && !pending.empty()) run_line(pending, batch, ++lineNumber);
        inBatch = false;
    }

    // While the script server runs, there is still input to come. A background instance
    // (nobody to see it) whose server cannot listen for LISTEN_GIVE_UP gives up: the reason goes
    // into its output and listenFailed is set. readyFd, when not negative, gets one byte once the
    // server listens and is closed.
    void serve(bool background, int readyFd)
    {
        if (stopped()) {
            if (readyFd >= 0) close(readyFd);
            return;
        }
        if (sim.IsScriptServerRunning())
            sim.TD->PrintNotice("Serving script clients until the script server stops (scriptserver 0) or the program is "
                                "interrupted.");
        auto lastListening = std::chrono::steady_clock::now();
        while (!stopRequested && sim.IsScriptServerRunning()) {
            const auto now = std::chrono::steady_clock::now();
            if (sim.ScriptServerListeningPort() > 0) {
                lastListening = now;
                if (readyFd >= 0) {
                    while (write(readyFd, "1", 1) < 0 && errno == EINTR) {}
                    close(readyFd);
                    readyFd = -1;
                }
            }
            else if (background && now - lastListening >= LISTEN_GIVE_UP) {
                const std::string reason = sim.ScriptServerListenFailure();
                sim.TD->PrintError("ERROR : The script server of this background instance " +
                                   (reason.empty() ? std::string("could not listen") : reason) + " for 10 s: ending.");
                listenFailed = true;
                break;
            }
            wait(-1, 200);
        }
        if (readyFd >= 0) close(readyFd);
    }
};

// The program's title line.
std::string title_line()
{
    return "Tavik v" + ValueToText(Any(PROGRAM_VERSION * 0.01)) + " CUDA " + ValueToText(Any(BUILD_COMPUTE_CAPABILITY * 0.01)) +
           " SP";
}

// The program in its window: the simulation built on a start-up thread with the windowed display,
// the command file's lines run, then the window's events until it closes or a shutdown signal
// comes. The exit status as on the terminal.
int run_window(media::MainWindow& window, Arguments& args, std::ifstream& commands, int signalFd)
{
    std::unique_ptr<Simulation> sim;
    {
        std::unique_ptr<media::GlDevice> device = window.TakeDevice();
        Simulation::displayFactory = [&device] { return std::make_unique<WindowDisplay>(std::move(device)); };
        std::thread startup([&] { sim = std::make_unique<Simulation>(PROGRAM_VERSION, args.port, args.password, args.device); });
        startup.join();
        Simulation::displayFactory = nullptr;
    }
    platform::wipe_memory(args.password.data(), args.password.size());
    window.Attach(sim.get());

    Console console(*sim, signalFd);
    console.pumpWindow = [&window](int timeout_ms) { return window.PumpPaintOnly(timeout_ms); };
    if (commands.is_open()) console.run_file(commands);
    console.pumpWindow = nullptr;
    if (window.CloseRequested()) console.stopRequested = true;
    while (!console.stopRequested && window.Pump(20)) console.poll_signals(0);

    std::cout << "Shutting down..." << std::endl;
    int status = console.batchFailed ? 1 : 0;
    window.Attach(nullptr);
    console.watching_signals([&] { sim.reset(); }, false);
    window.ForgetDevice();
    close(signalFd);
    if (console.cutShortBy) status = 128 + console.cutShortBy;
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments args;
    std::string reason;
    if (!parse_arguments(argc, argv, args, reason)) {
        std::cerr << "tavik: " << reason << "\n" << USAGE;
        return 2;
    }
    if (args.help) {
        std::cout << USAGE;
        return 0;
    }
    if (args.version) {
        std::cout << title_line() << std::endl;
        return 0;
    }
    // the terminal console's mesh images are drawn off-screen
    media::install_media_backends();

    // The password: from the environment (taken out of it, so no program started later gets
    // it), or, with a warning, from the argument.
    if (char* variable = std::getenv(PASSWORD_VARIABLE)) {
        if (!args.passwordArgument) args.password = variable;
        std::memset(variable, 0, std::strlen(variable));
        unsetenv(PASSWORD_VARIABLE);
    }
    // a background instance started by newinstance: the pipe to tell it that we listen (kept
    // from every program this one starts)
    int readyFd = -1;
    if (const char* variable = std::getenv(READY_FD_VARIABLE)) {
        int fd = -1;
        if (parse_int(variable, fd) && fd > 2 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0) {
            if (args.back) readyFd = fd;
            else close(fd);
        }
        unsetenv(READY_FD_VARIABLE);
    }

    std::ifstream commands;
    if (!args.commandsFile.empty()) {
        std::string why;
        if (readable_file(args.commandsFile, why)) {
            commands.open(args.commandsFile);
            if (!commands) why = std::strerror(errno);
        }
        if (!commands.is_open()) {
            std::cerr << "tavik: cannot open the command file " << args.commandsFile << ": " << why << "\n";
            return 2;
        }
        // its lines are read while they run: no save writes over it
        platform::set_command_file(args.commandsFile);
    }

    // The shutdown signals are taken by the console through a descriptor; every thread made
    // from here on inherits the blocked mask, so none of them is interrupted by them. A reader
    // of the output that goes away must not end the program either, nor a file-size limit (a
    // save past it fails with EFBIG and is reported as on a full disk); both hold for the window
    // too.
    sigset_t shutdownSignals;
    sigemptyset(&shutdownSignals);
    sigaddset(&shutdownSignals, SIGINT);
    sigaddset(&shutdownSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &shutdownSignals, nullptr);
    const int signalFd = signalfd(-1, &shutdownSignals, SFD_CLOEXEC);
    if (signalFd < 0) {
        std::cerr << "tavik: cannot watch for signals: " << std::strerror(errno) << "\n";
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);

    std::cout << title_line() << std::endl;
    if (args.passwordArgument)
        std::cerr << "Warning: a password given as an argument is visible to every user of this machine; use the "
                     "environment variable "
                  << PASSWORD_VARIABLE << " instead.\n";

    Simulation::allowRemoteScriptClients.store(args.remoteClients);
    // the program closes itself as when the user ends it: the shutdown signal, sent to itself
    Simulation::endProgramHook = [] { kill(getpid(), SIGTERM); };
    // a command file, or lines through a pipe, in the terminal console: a batch job
    Simulation::batchRun.store(!args.window && !args.back && (args.scriptFile || !isatty(STDIN_FILENO)));
    if (args.window) {
        auto window = std::make_unique<media::MainWindow>();
        std::string why;
        if (window->Open(title_line(), args.back, why)) {
            // no one waits for a windowed instance to listen
            if (readyFd >= 0) close(readyFd);
            return run_window(*window, args, commands, signalFd);
        }
        std::cout << "tavik: no window (" << why << "): the terminal console runs instead." << std::endl;
    }
    auto sim = std::make_unique<Simulation>(PROGRAM_VERSION, args.port, args.password, args.device);
    platform::wipe_memory(args.password.data(), args.password.size());

    Console console(*sim, signalFd);
    if (commands.is_open()) console.run_file(commands);
    // "tavik FILE" ends at the end of its file
    if (!args.scriptFile) {
        if (!args.back && !console.stopped()) console.run_input();
        else if (args.back && !sim->IsScriptServerRunning())
            sim->TD->PrintWarning("Background instance without a running script server: nothing to serve, ending.");
        console.serve(args.back, readyFd);
    }
    else if (readyFd >= 0)
        close(readyFd);

    // a job cut short says where, once its run has stopped and its rows are written
    if (console.cutShortBy) {
        console.watching_signals([&] { sim->StopSimulation(); }, false);
        std::cerr << "tavik: " << sim->InterruptionText() << "\n";
        std::cerr.flush();
    }

    int status = console.batchFailed || console.listenFailed ? 1 : 0;
    // (the shutdown waits for a command a script client started; the simulation is gone once
    // it has ended, so nothing is announced)
    console.watching_signals([&] { sim.reset(); }, false);
    close(signalFd);
    // a scheduler sees that the job was cut short, as for a program the signal ended
    if (console.cutShortBy) status = 128 + console.cutShortBy;
    return status;
}
