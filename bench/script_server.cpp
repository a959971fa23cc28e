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

const std::string message = "*iterupdate";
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

private:
    void ExecuteCommand(std::string command_line, std::vector<std::string>* values)
    {
        if (command_line == "*iterupdate") *values = { "100" };
    }
};

// Sends the message and waits with poll() for the whole reply.
bool round_trip(int fd, size_t reply_size)
{
    if (!platform::send_all(fd, message.data(), message.size(), 5000)) return false;
    char buffer[256];
    size_t received = 0;
    while (received < reply_size) {
        if (platform::wait_readable(fd, -1, 5000) != 1) return false;
        ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0) return false;
        received += static_cast<size_t>(got);
    }
    return true;
}

void run_round_trips(benchmark::State& state, int port, size_t reply_size)
{
    std::string reason;
    platform::UniqueFd client = platform::connect_tcp("127.0.0.1", port, reason);
    if (!client.valid()) {
        state.SkipWithError(("connect: " + reason).c_str());
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!round_trip(client.get(), reply_size)) {
            state.SkipWithError("round trip failed");
            return;
        }
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
}

void BM_raw_tcp_echo(benchmark::State& state)
{
    std::string reason;
    platform::UniqueFd listener = platform::open_tcp_listener(0, true, 5, reason);
    const int port = platform::local_port(listener.get());
    std::atomic<bool> stop { false };
    std::thread echo([&] {
        if (platform::wait_readable(listener.get(), -1, 5000) != 1) return;
        platform::UniqueFd peer = platform::accept_connection(listener.get());
        char buffer[65536];
        while (!stop.load()) {
            if (platform::wait_readable(peer.get(), -1, 5) != 1) continue;
            ssize_t got = recv(peer.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
            if (got <= 0) return;
            // the same number of reply bytes as the server sends
            if (!platform::send_all(peer.get(), reply.data(), reply.size(), 5000)) return;
        }
    });
    run_round_trips(state, port, reply.size());
    stop = true;
    echo.join();
}
BENCHMARK(BM_raw_tcp_echo)->UseRealTime();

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
    if (server.Start(port, "", false) || server.ListeningPort() != port) {
        state.SkipWithError("server did not start");
        return;
    }
    run_round_trips(state, port, reply.size());
}
// 0: the command runs on the server's thread; 1: on slot 4 of the pool, a thread per command
BENCHMARK(BM_script_server)->Arg(0)->Arg(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
