#pragma once

// What the script-server benchmarks share: round trips of one message over a loopback
// connection, timed one by one (the median in the counter median_us), and the raw TCP echo that
// answers with as many bytes as the server's reply, for comparison in the same run.
// The including file defines `message` and `reply` before including this header.

#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Sockets.h"

namespace {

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

} // namespace
