// Round trips of "*iterupdate" through the script server of a real simulation over loopback (the
// command runs as a console line: slot 4, joined, under the message mutex, through the command
// interpreter), beside a raw TCP echo of the same message in the same run. Both report the
// median round trip in microseconds (counter median_us).

#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/Sockets.h"
#include "simulation/Simulation.h"
#include "ui/TerminalDisplay.h"

namespace {

const std::string message = "*iterupdate";
const std::string reply = "\t100";

int free_port()
{
    std::string reason;
    platform::UniqueFd probe = platform::open_tcp_listener(0, true, 1, reason);
    return probe.valid() ? platform::local_port(probe.get()) : 0;
}

} // namespace

#include "script_round_trips.h"

namespace {


void BM_simulation_script_command(benchmark::State& state)
{
    // the user folders in a temporary folder
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tavik_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (dir / "Documents").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    {
        std::ostringstream out;
        auto sim = std::make_unique<Simulation>();
        sim->SetDisplay(std::make_unique<TerminalDisplay>(out, false));
        const int port = free_port();
        sim->server_port = std::to_string(port);
        sim->ScriptServerControl(true);
        while (sim->ScriptServerListeningPort() != port) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        run_round_trips(state, port, reply.size());
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_simulation_script_command)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
