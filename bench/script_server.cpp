// Round trips of a trivial script command ("*iterupdate", one return value) through the script
// server over loopback, beside a raw TCP echo of the same message in the same run. The owner runs
// each command either on the server's own thread (the server's cost alone) or on slot 4 of a
// thread pool, joined, as the simulation does (a new thread per command). All report the median
// round trip in microseconds (counter median_us).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "core/Threads.h"
#include "platform/Sockets.h"
#include "services/ScriptServer.h"

namespace {

// the server's password, then the command line
const std::string message = "pw*iterupdate";
const std::string reply = "\t100";

class BenchOwner : public Threads<BenchOwner>, public ScriptServerOwner {
public:
    // false: the command runs on the server's thread, which measures the server alone
    bool launch_on_slot = true;

    ~BenchOwner() override { stop_all_threads(); }

    bool RunScriptCommand(const std::string& command_line, std::vector<std::string>& return_values) override
    {
        if (!launch_on_slot) {
            ExecuteCommand(command_line, &return_values);
            return true;
        }
        request_blocking_slot(THREADSLOT_COMMAND);
        return single_call_launch(&BenchOwner::ExecuteCommand, command_line, &return_values, THREADSLOT_COMMAND) != 0;
    }
    void PrintScriptServerError(const std::string&) override {}
    void PrintScriptServerNotice(const std::string&) override {}

private:
    void ExecuteCommand(std::string command_line, std::vector<std::string>* values)
    {
        if (command_line == "*iterupdate") *values = { "100" };
    }
};

} // namespace

#include "script_round_trips.h"

namespace {


void BM_script_server(benchmark::State& state)
{
    BenchOwner owner;
    owner.launch_on_slot = state.range(0) != 0;
    ScriptServer server(owner);
    std::string reason;
    int port;
    {
        platform::UniqueFd probe = platform::open_tcp_listener(0, true, 1, reason);
        port = platform::local_port(probe.get());
    }
    if (server.Start(port, "pw", false) || server.ListeningPort() != port) {
        state.SkipWithError("server did not start");
        return;
    }
    run_round_trips(state, port, reply.size());
}
// 0: the command runs on the server's thread; 1: on slot 4 of the pool, a thread per command
BENCHMARK(BM_script_server)->Arg(0)->Arg(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
