// Launches of the emulated device: a persistent team of CPU threads takes the blocks; the GPU
// threads of a block are fibers (Boost.Context) with pooled stacks, run in the configured order
// until each finishes or waits at a barrier or a warp exchange. A thread that traps ends the
// launch: the fibers still suspended in it are abandoned where they stand, and their stacks are
// remade when they next run.
//
// Interleaved mode (a seed): every shared-memory access and every atomic is a point where the
// running thread may give way to another thread of its block, and the runnable threads are run
// in a fresh random order at each round; a block judges its barriers and warp exchanges only when
// no thread is runnable any more. The draws come from a generator seeded by the seed, the launch
// and the block, so a block's schedule repeats for the same seed and launches whichever team
// thread takes it.
//
// Sanitizers: under AddressSanitizer every fiber switch is announced, so stack accesses stay
// checked. Under ThreadSanitizer (TAVIK_EMU_TSAN; this code itself is not instrumented) every GPU
// thread is a fiber of its own, switched to without ordering, and only what a device orders is
// ordered: launch start and end, each barrier generation of a block, each warp exchange.

#include "platform/cuda_host/emulator.h"
#include "platform/cuda_host/kernel.h"
#include "platform/cuda_host/runtime_state.h"

#include <sys/mman.h>

#include <boost/context/detail/fcontext.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define TAVIK_EMU_ASAN 1
#endif

#if defined(TAVIK_EMU_TSAN)
extern "C" {
void* __tsan_get_current_fiber(void);
void* __tsan_create_fiber(unsigned flags);
void __tsan_destroy_fiber(void* fiber);
void __tsan_switch_to_fiber(void* fiber, unsigned flags);
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
void __tsan_ignore_thread_begin(void);
void __tsan_ignore_thread_end(void);
}
#endif

namespace fctx = boost::context::detail;

namespace cuda_host {

namespace detail {
thread_local Builtins builtins{};
thread_local cudaError_t last_error = cudaSuccess;
thread_local bool interleaving = false;
thread_local unsigned long long block_epoch = 0;
} // namespace detail

namespace {

#if defined(TAVIK_EMU_ASAN) || defined(TAVIK_EMU_TSAN)
constexpr std::size_t STACK_BYTES = 512 * 1024;
#else
constexpr std::size_t STACK_BYTES = 128 * 1024;
#endif
constexpr std::size_t GUARD_BYTES = 4096;
// in the interleaved mode, a thread gives way at one in YIELD_ONE_IN of its switch points
constexpr std::uint64_t YIELD_ONE_IN = 4;

enum class State { runnable, at_barrier, at_warp, finished, stopped };

struct Launch;

struct Fiber {
    fctx::fcontext_t context = nullptr;
    void* stack = nullptr; // lowest address of the usable stack
    uint3 index{};
    unsigned linear = 0;
    State state = State::runnable;
    // left suspended by an aborted launch: its stack holds dead frames
    bool stale = false;
    // the warp operation this fiber waits at
    detail::WarpOp op = detail::WarpOp::sync;
    unsigned mask = 0;
    std::uint64_t value = 0, result = 0;
    int param = 0, width = 32;
#if defined(TAVIK_EMU_ASAN)
    void* fake_stack = nullptr;
#endif
#if defined(TAVIK_EMU_TSAN)
    void* tsan_fiber = nullptr;
#endif
};

// One team thread's pool of fibers and the context it runs blocks from.
struct Worker {
    std::vector<Fiber> fibers;
    std::vector<unsigned> order;
    fctx::fcontext_t scheduler = nullptr;
    Fiber* running = nullptr;
    const Launch* launch = nullptr;
    uint3 block{};
    // the draws of the interleaved block
    std::uint64_t rng = 0;
    // the static shared memory the running block has touched
    std::size_t shared_bytes = 0;
#if defined(TAVIK_EMU_ASAN)
    const void* scheduler_stack = nullptr;
    std::size_t scheduler_stack_size = 0;
    void* scheduler_fake_stack = nullptr;
#endif
#if defined(TAVIK_EMU_TSAN)
    void* tsan_scheduler = nullptr;
    char* block_sync = nullptr; // barrier word, end word, then one word per warp
    char* chain = nullptr;      // the end of the blocks this team thread ran before
#endif

    ~Worker()
    {

        for (Fiber& f : fibers) {
#if defined(TAVIK_EMU_ASAN)
            // A finished fiber never returns from its first frames, whose red zones stay marked
            // in the sanitizer's shadow: cleared before the memory goes back to the system, which
            // may hand the range out again (as another thread's stack and thread-local block).
            if (f.stack) __asan_unpoison_memory_region(f.stack, STACK_BYTES);
#endif
            if (f.stack) munmap(static_cast<char*>(f.stack) - GUARD_BYTES, STACK_BYTES + GUARD_BYTES);
#if defined(TAVIK_EMU_TSAN)
            if (f.tsan_fiber) __tsan_destroy_fiber(f.tsan_fiber);
#endif
        }
#if defined(TAVIK_EMU_TSAN)
        std::free(chain);
#endif
    }
};

thread_local Worker worker;

struct Launch {
    const char* kernel = "";
    dim3 grid, block;
    unsigned threads = 0;
    unsigned long long blocks = 0;
    detail::Invoke invoke = nullptr;
    void* params = nullptr;
    std::vector<unsigned long long> block_order; // empty: ascending
    ThreadOrder thread_order = ThreadOrder::ascending;
    unsigned seed = 0;
    unsigned interleave = 0;       // its seed; 0: the ordered run
    unsigned long long index = 0;  // launches before this one
    std::atomic<unsigned long long> next_block{0};
    // Set by a thread that ends the launch (a trap, a block larger than the kernel's bound): no
    // team thread runs another fiber or block of it, and the launch fails with this error.
    mutable std::atomic<cudaError_t> stopped{cudaSuccess};
    bool aborted() const { return stopped.load(std::memory_order_relaxed) != cudaSuccess; }
#if defined(TAVIK_EMU_TSAN)
    char* start_sync = nullptr;
    char* end_sync = nullptr;
#endif
};

[[noreturn]] void stop_launch(const Worker& w, const char* cause)
{
    std::fprintf(stderr, "GPU emulation: kernel %s, block (%u, %u, %u): %s\n", w.launch->kernel, w.block.x, w.block.y,
                 w.block.z, cause);
    std::fflush(stderr);
    std::abort();
}

void fiber_main(fctx::transfer_t t);

std::uint64_t splitmix64(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void switch_into(Worker& w, Fiber& f)
{
    w.running = &f;
    detail::builtins.thread = f.index;
#if defined(TAVIK_EMU_TSAN)
    __tsan_switch_to_fiber(f.tsan_fiber, 1);
#endif
#if defined(TAVIK_EMU_ASAN)
    __sanitizer_start_switch_fiber(&w.scheduler_fake_stack, f.stack, STACK_BYTES);
#endif
    fctx::transfer_t t = fctx::jump_fcontext(f.context, &f);
#if defined(TAVIK_EMU_ASAN)
    __sanitizer_finish_switch_fiber(w.scheduler_fake_stack, nullptr, nullptr);
#endif
    f.context = t.fctx;
    w.running = nullptr;
}

// From a running fiber back to its team thread; returns when the fiber is resumed.
void switch_out(Worker& w, Fiber& f, bool finished)
{
#if defined(TAVIK_EMU_TSAN)
    __tsan_switch_to_fiber(w.tsan_scheduler, 1);
#endif
#if defined(TAVIK_EMU_ASAN)
    __sanitizer_start_switch_fiber(finished ? nullptr : &f.fake_stack, w.scheduler_stack, w.scheduler_stack_size);
#endif
    fctx::transfer_t t = fctx::jump_fcontext(w.scheduler, nullptr);
#if defined(TAVIK_EMU_ASAN)
    __sanitizer_finish_switch_fiber(f.fake_stack, &w.scheduler_stack, &w.scheduler_stack_size);
#endif
    w.scheduler = t.fctx;
    (void)finished;
    (void)f;
}

void fiber_main(fctx::transfer_t t)
{
    Worker& w = worker;
    w.scheduler = t.fctx;
    Fiber& f = *static_cast<Fiber*>(t.data);
#if defined(TAVIK_EMU_ASAN)
    __sanitizer_finish_switch_fiber(nullptr, &w.scheduler_stack, &w.scheduler_stack_size);
#endif
#if defined(TAVIK_EMU_TSAN)
    __tsan_acquire(w.launch->start_sync);
    __tsan_acquire(w.chain);
#endif
    w.launch->invoke(w.launch->params);
#if defined(TAVIK_EMU_TSAN)
    __tsan_release(w.launch->end_sync);
    __tsan_release(w.block_sync + 1);
#endif
    f.state = State::finished;
    switch_out(w, f, true);
    std::abort(); // a finished fiber is never resumed
}

void* new_stack()
{
    void* p = mmap(nullptr, STACK_BYTES + GUARD_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (p == MAP_FAILED) {
        std::fprintf(stderr, "GPU emulation: no memory for the stacks of a block\n");
        std::abort();
    }
    mprotect(p, GUARD_BYTES, PROT_NONE);
#if defined(TAVIK_EMU_ASAN)
    // the range may have held another stack whose shadow was never cleared
    __asan_unpoison_memory_region(static_cast<char*>(p) + GUARD_BYTES, STACK_BYTES);
#endif
    return static_cast<char*>(p) + GUARD_BYTES;
}

// Resolves the warp operations waited at; false when none could complete.
bool resolve_warps(Worker& w, unsigned n)
{
    bool any = false;
    for (unsigned i = 0; i < n; i++) {
        Fiber& f = w.fibers[i];
        if (f.state != State::at_warp) continue;
        const unsigned warp = i / 32, lane = i % 32;
        const unsigned mask = f.mask;
        if (!(mask & (1u << lane))) stop_launch(w, "a warp intrinsic's mask leaves out the calling lane");
        // every lane of the mask must exist and wait at the same operation with the same mask
        bool complete = true;
        for (unsigned l = 0; l < 32; l++) {
            if (!(mask & (1u << l))) continue;
            if (warp * 32 + l >= n) stop_launch(w, "a warp intrinsic's mask names lanes that do not exist");
            const Fiber& g = w.fibers[warp * 32 + l];
            if (g.state == State::at_warp && (g.op != f.op || g.mask != mask))
                stop_launch(w, "the lanes of a warp mask wait at different warp intrinsics");
            if (g.state != State::at_warp) complete = false;
        }
        if (!complete) continue;
        std::uint64_t ballot = 0;
        for (unsigned l = 0; l < 32; l++)
            if ((mask & (1u << l)) && w.fibers[warp * 32 + l].value) ballot |= 1ull << l;
        for (unsigned l = 0; l < 32; l++) {
            if (!(mask & (1u << l))) continue;
            Fiber& g = w.fibers[warp * 32 + l];
            const int width = g.width > 0 && g.width <= 32 ? g.width : 32;
            const int seg = static_cast<int>(l) / width * width;
            int src = static_cast<int>(l);
            switch (g.op) {
            case detail::WarpOp::sync: g.result = 0; break;
            case detail::WarpOp::ballot: g.result = ballot; break;
            case detail::WarpOp::any: g.result = ballot != 0; break;
            case detail::WarpOp::all: g.result = ballot == mask; break;
            case detail::WarpOp::shfl: src = seg + ((g.param % width) + width) % width; break;
            case detail::WarpOp::shfl_up: src = static_cast<int>(l) - g.param < seg ? static_cast<int>(l) : static_cast<int>(l) - g.param; break;
            case detail::WarpOp::shfl_down:
                src = static_cast<int>(l) + g.param >= seg + width ? static_cast<int>(l) : static_cast<int>(l) + g.param;
                break;
            case detail::WarpOp::shfl_xor: src = (static_cast<int>(l) ^ g.param) >= seg + width ? static_cast<int>(l) : (static_cast<int>(l) ^ g.param); break;
            }
            if (g.op == detail::WarpOp::shfl || g.op == detail::WarpOp::shfl_up || g.op == detail::WarpOp::shfl_down ||
                g.op == detail::WarpOp::shfl_xor) {
                if (src < 0 || src >= 32 || !(mask & (1u << src))) stop_launch(w, "a warp shuffle reads a lane outside its mask");
                g.result = w.fibers[warp * 32 + static_cast<unsigned>(src)].value;
            }
        }
        for (unsigned l = 0; l < 32; l++)
            if (mask & (1u << l)) w.fibers[warp * 32 + l].state = State::runnable;
        any = true;
    }
    return any;
}

void end_block([[maybe_unused]] Worker& w)
{
#if defined(TAVIK_EMU_TSAN)
    // The blocks a team thread runs next follow this one, as a block follows the one whose place
    // and shared memory it takes on a multiprocessor. Blocks on other team threads stay unordered.
    __tsan_acquire(w.block_sync + 1);
    __tsan_release(w.chain);
    std::free(w.block_sync);
    w.block_sync = nullptr;
#endif
}

// The launch was aborted while this block ran: its unfinished fibers stay suspended and are
// never resumed (a device discards the threads of a faulted launch as well).
void abandon_block(Worker& w, unsigned n)
{
    for (unsigned i = 0; i < n; i++) {
        Fiber& f = w.fibers[i];
        if (f.state == State::finished) continue;
        f.stale = true;
#if defined(TAVIK_EMU_TSAN)
        // what the thread wrote before it stopped is seen by the host after the launch
        __tsan_switch_to_fiber(f.tsan_fiber, 1);
        __tsan_release(w.launch->end_sync);
        __tsan_release(w.block_sync + 1);
        __tsan_switch_to_fiber(w.tsan_scheduler, 1);
#endif
    }
    end_block(w);
}

void run_block(Worker& w, const Launch& L, unsigned long long b)
{
    const unsigned n = L.threads;
    const unsigned long long gx = L.grid.x, gy = L.grid.y;
    w.block = uint3{static_cast<unsigned>(b % gx), static_cast<unsigned>(b / gx % gy), static_cast<unsigned>(b / (gx * gy))};
    detail::builtins.block = w.block;
    // shared arrays see the new block at their first access
    detail::block_epoch++;
    w.shared_bytes = 0;
    const bool interleaved = L.interleave != 0;
    detail::interleaving = interleaved;
    if (interleaved) {
        std::uint64_t mix = L.interleave;
        w.rng = splitmix64(mix) ^ L.index;
        w.rng = splitmix64(w.rng) ^ b;
        splitmix64(w.rng);
    }
    if (w.fibers.size() < n) w.fibers.resize(n);
    w.order.resize(n);
    std::iota(w.order.begin(), w.order.end(), 0u);
    if (L.thread_order == ThreadOrder::descending) std::reverse(w.order.begin(), w.order.end());
    else if (L.thread_order == ThreadOrder::shuffled) {
        std::mt19937 rng(L.seed * 2654435761u + static_cast<unsigned>(b));
        std::shuffle(w.order.begin(), w.order.end(), rng);
    }
#if defined(TAVIK_EMU_TSAN)
    w.block_sync = static_cast<char*>(std::malloc(2 + (n + 31) / 32));
#endif
    const unsigned bx = L.block.x, by = L.block.y;
    for (unsigned i = 0; i < n; i++) {
        Fiber& f = w.fibers[i];
        if (!f.stack) f.stack = new_stack();
        if (f.stale) {
            // the frames of the aborted launch are never returned to: the stack starts afresh
#if defined(TAVIK_EMU_ASAN)
            __asan_unpoison_memory_region(f.stack, STACK_BYTES);
#endif
#if defined(TAVIK_EMU_TSAN)
            __tsan_destroy_fiber(f.tsan_fiber);
            f.tsan_fiber = nullptr;
#endif
            f.stale = false;
        }
        f.linear = i;
        f.index = uint3{i % bx, i / bx % by, i / (bx * by)};
        f.state = State::runnable;
        f.context = fctx::make_fcontext(static_cast<char*>(f.stack) + STACK_BYTES, STACK_BYTES, fiber_main);
#if defined(TAVIK_EMU_TSAN)
        if (!f.tsan_fiber) f.tsan_fiber = __tsan_create_fiber(0);
#endif
    }
    for (;;) {
        // rounds until every thread waits or finished (in order, a thread stops only there)
        for (bool ran = true; ran;) {
            ran = false;
            if (interleaved)
                for (unsigned i = n; i > 1; i--) std::swap(w.order[i - 1], w.order[splitmix64(w.rng) % i]);
            for (unsigned i : w.order) {
                if (w.fibers[i].state != State::runnable) continue;
                ran = true;
                switch_into(w, w.fibers[i]);
                if (L.aborted()) return abandon_block(w, n);
            }
        }
        unsigned finished = 0, at_barrier = 0, at_warp = 0;
        for (unsigned i = 0; i < n; i++) {
            const State s = w.fibers[i].state;
            finished += s == State::finished;
            at_barrier += s == State::at_barrier;
            at_warp += s == State::at_warp;
        }
        if (finished == n) break;
        if (at_warp) {
            if (resolve_warps(w, n)) continue;
            stop_launch(w, "a warp intrinsic is not reached by every lane of its mask");
        }
        if (finished) stop_launch(w, "a barrier (__syncthreads) is not reached by every thread of the block");
        for (unsigned i = 0; i < n; i++) w.fibers[i].state = State::runnable;
    }
    end_block(w);
}

void run_blocks(Launch& L)
{
    Worker& w = worker;
    w.launch = &L;
#if defined(TAVIK_EMU_TSAN)
    w.tsan_scheduler = __tsan_get_current_fiber();
    if (!w.chain) w.chain = static_cast<char*>(std::malloc(1));
#endif
    detail::builtins.block_dim = L.block;
    detail::builtins.grid_dim = L.grid;
    for (;;) {
        const unsigned long long i = L.next_block.fetch_add(1, std::memory_order_relaxed);
        if (i >= L.blocks || L.aborted()) break;
        run_block(w, L, L.block_order.empty() ? i : L.block_order[i]);
    }
    detail::interleaving = false;
    w.launch = nullptr;
}

// The persistent team: the launching thread and team_size - 1 helpers.
class Team {
public:
    ~Team() { stop(); }

    void resize(int threads)
    {
        stop();
        size_ = std::max(threads, 1);
    }
    int size() const { return size_; }

    void run(Launch& L)
    {
        if (static_cast<int>(helpers_.size()) != size_ - 1) start();
        if (!helpers_.empty()) {
            std::unique_lock lock(mutex_);
            current_ = &L;
            done_ = 0;
            generation_++;
            wake_.notify_all();
        }
        run_blocks(L);
        if (!helpers_.empty()) {
            std::unique_lock lock(mutex_);
            finished_.wait(lock, [&] { return done_ == helpers_.size(); });
            current_ = nullptr;
        }
    }

private:
    void start()
    {
        stop();
        quit_ = false;
        for (int i = 1; i < size_; i++) helpers_.emplace_back([this, g = generation_] { helper(g); });
    }
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
            wake_.notify_all();
        }
        for (auto& t : helpers_) t.join();
        helpers_.clear();
    }
    // seen: the launch generation when the helper was started
    void helper(unsigned long long seen)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
            if (quit_) return;
            seen = generation_;
            Launch* L = current_;
            lock.unlock();
            run_blocks(*L);
            lock.lock();
            done_++;
            finished_.notify_one();
        }
    }

    int size_ = 1;
    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    Launch* current_ = nullptr;
    unsigned long long generation_ = 0;
    std::size_t done_ = 0;
    bool quit_ = false;
};

int initial_team_size()
{
    if (const char* v = std::getenv("TAVIK_EMU_THREADS")) {
        int n = std::atoi(v);
        if (n > 0) return n;
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned initial_interleave()
{
    const char* v = std::getenv("TAVIK_EMU_INTERLEAVE");
    if (!v || !*v) return 0;
    char* end = nullptr;
    const unsigned long seed = std::strtoul(v, &end, 10);
    if (*end || seed > 0xFFFFFFFFul || *v == '-') {
        std::fprintf(stderr, "GPU emulation: TAVIK_EMU_INTERLEAVE=%s is not a seed (0 to 4294967295)\n", v);
        std::fflush(stderr);
        std::abort();
    }
    return static_cast<unsigned>(seed);
}

struct Settings {
    std::mutex launch_mutex; // one launch at a time, as on the default stream
    Team team;
    ThreadOrder thread_order = ThreadOrder::ascending;
    BlockOrder block_order = BlockOrder::ascending;
    unsigned seed = 1;
    unsigned interleave = initial_interleave();
    unsigned announced = 0; // the interleave seed last announced on standard error
    unsigned long long launches = 0;
    // launches asked for (never reset), and the armed failure: countdown and error
    unsigned long long asked = 0;
    std::size_t fail_countdown = 0;
    cudaError_t fail_error = cudaErrorLaunchOutOfResources;
    LaunchShape last;
    Settings() { team.resize(initial_team_size()); }
};

Settings& settings()
{
    static Settings s;
    return s;
}

bool valid_shape(dim3 grid, dim3 block)
{
    const unsigned long long threads = 1ull * block.x * block.y * block.z;
    if (threads == 0 || threads > 1024 || block.x > 1024 || block.y > 1024 || block.z > 64) return false;
    if (grid.x == 0 || grid.y == 0 || grid.z == 0 || grid.x > 2147483647u || grid.y > 65535 || grid.z > 65535) return false;
    return true;
}

} // namespace

void set_team_size(int threads)
{
    std::lock_guard lock(settings().launch_mutex);
    settings().team.resize(threads);
}
int team_size()
{
    std::lock_guard lock(settings().launch_mutex);
    return settings().team.size();
}
void set_thread_order(ThreadOrder order)
{
    std::lock_guard lock(settings().launch_mutex);
    settings().thread_order = order;
}
ThreadOrder thread_order()
{
    std::lock_guard lock(settings().launch_mutex);
    return settings().thread_order;
}
void set_block_order(BlockOrder order)
{
    std::lock_guard lock(settings().launch_mutex);
    settings().block_order = order;
}
BlockOrder block_order()
{
    std::lock_guard lock(settings().launch_mutex);
    return settings().block_order;
}
void set_order_seed(unsigned seed)
{
    std::lock_guard lock(settings().launch_mutex);
    settings().seed = seed;
}
void set_interleave(unsigned seed)
{
    std::lock_guard lock(settings().launch_mutex);
    settings().interleave = seed;
    // the launch numbers in the draws count from here, so the same seed repeats a sequence
    settings().launches = 0;
}
unsigned interleave()
{
    std::lock_guard lock(settings().launch_mutex);
    return settings().interleave;
}
void fail_launch(std::size_t k, cudaError_t error)
{
    std::lock_guard lock(settings().launch_mutex);
    settings().fail_countdown = k;
    settings().fail_error = error;
}
unsigned long long launch_count()
{
    std::lock_guard lock(settings().launch_mutex);
    return settings().asked;
}
LaunchShape last_launch()
{
    std::lock_guard lock(settings().launch_mutex);
    return settings().last;
}

cudaError_t detail::launch(const char* kernel, dim3 grid, dim3 block, Invoke invoke, void* params)
{
    calls++;
    Settings& s = settings();
    std::lock_guard lock(s.launch_mutex);
    s.last = LaunchShape{kernel, grid, block};
    if (worker.launch) {
        std::fprintf(stderr, "GPU emulation: kernel %s launched from inside a kernel\n", kernel);
        std::abort();
    }
    s.asked++;
    // a faulted device runs nothing more
    if (cudaError_t e = sticky_fault()) return e;
    // an armed failure: nothing of the kernel runs
    if (s.fail_countdown > 0 && --s.fail_countdown == 0) {
        if (s.fail_error == cudaErrorLaunchFailure) device_fault.store(s.fail_error, std::memory_order_release);
        else last_error = s.fail_error;
        return s.fail_error;
    }
    if (!valid_shape(grid, block)) {
        last_error = cudaErrorInvalidConfiguration;
        return cudaErrorInvalidConfiguration;
    }
    Launch L;
    L.kernel = kernel;
    L.grid = grid;
    L.block = block;
    L.threads = block.x * block.y * block.z;
    L.blocks = 1ull * grid.x * grid.y * grid.z;
    L.invoke = invoke;
    L.params = params;
    L.thread_order = s.thread_order;
    L.seed = s.seed;
    L.interleave = s.interleave;
    L.index = s.launches++;
    if (L.interleave && L.interleave != s.announced) {
        std::fprintf(stderr, "GPU emulation: block threads interleaved, seed %u\n", L.interleave);
        std::fflush(stderr);
        s.announced = L.interleave;
    }
    if (s.block_order == BlockOrder::shuffled) {
        L.block_order.resize(L.blocks);
        std::iota(L.block_order.begin(), L.block_order.end(), 0ull);
        std::mt19937_64 rng(s.seed);
        std::shuffle(L.block_order.begin(), L.block_order.end(), rng);
    }
#if defined(TAVIK_EMU_TSAN)
    L.start_sync = static_cast<char*>(std::malloc(1));
    L.end_sync = static_cast<char*>(std::malloc(1));
    __tsan_release(L.start_sync);
#endif
    s.team.run(L);
#if defined(TAVIK_EMU_TSAN)
    __tsan_acquire(L.end_sync);
    std::free(L.start_sync);
    std::free(L.end_sync);
#endif
    const cudaError_t stopped = L.stopped.load(std::memory_order_relaxed);
    // a kernel fault leaves the device faulted; a refused block size fails this launch alone
    if (stopped == cudaErrorLaunchFailure) device_fault.store(stopped, std::memory_order_release);
    else if (stopped != cudaSuccess) last_error = stopped;
    return stopped;
}

// Ends the launch of the running thread with error (the first error of the launch stays): the
// thread never resumes, and the others stay where they are (abandon_block).
[[noreturn]] static void stop_running_launch(cudaError_t error, const char* what)
{
    Worker& w = worker;
    if (!w.running) {
        std::fprintf(stderr, "GPU emulation: %s called outside a kernel\n", what);
        std::abort();
    }
    Fiber& f = *w.running;
    f.state = State::stopped;
    f.stale = true;
    cudaError_t none = cudaSuccess;
    w.launch->stopped.compare_exchange_strong(none, error, std::memory_order_relaxed);
#if defined(TAVIK_EMU_TSAN)
    __tsan_release(w.launch->end_sync);
#endif
    switch_out(w, f, true);
    std::abort(); // never resumed
}

namespace detail {

void check_launch_bounds(unsigned max_threads)
{
    Worker& w = worker;
    if (w.launch && w.launch->threads <= max_threads) return;
    // the block is larger than the kernel was built for: a device refuses the launch
    stop_running_launch(cudaErrorLaunchOutOfResources, "TAVIK_LAUNCH_BOUNDS_CHECK");
}

void yield_point()
{
    Worker& w = worker;
    if (!w.running || splitmix64(w.rng) % YIELD_ONE_IN != 0) return;
    // no ordering: a thread that gives way publishes nothing to the others
    switch_out(w, *w.running, false);
}

void shared_first_touch(void* p, std::size_t bytes)
{
    Worker& w = worker;
    if (!w.running) {
        std::fprintf(stderr, "GPU emulation: a shared array is used outside a kernel\n");
        std::abort();
    }
#if defined(TAVIK_EMU_TSAN)
    // the fill stands for the state a block finds, not for a write of the thread that came first
    __tsan_ignore_thread_begin();
#endif
    std::memset(p, 0xFF, bytes);
#if defined(TAVIK_EMU_TSAN)
    __tsan_ignore_thread_end();
#endif
    w.shared_bytes += bytes;
    if (w.shared_bytes > SHARED_BYTES_PER_BLOCK) {
        char cause[160];
        std::snprintf(cause, sizeof cause,
                      "the kernel's static shared memory passes the 48 KB of a block (%zu bytes so far); a device "
                      "refuses to build it",
                      w.shared_bytes);
        stop_launch(w, cause);
    }
}

void shared_touch(unsigned long long& epoch, void* p, std::size_t bytes)
{
    if (epoch == block_epoch) return;
    epoch = block_epoch;
    shared_first_touch(p, bytes);
}

void shared_index_out_of_range(std::size_t index, std::size_t count)
{
    Worker& w = worker;
    if (!w.running) {
        std::fprintf(stderr, "GPU emulation: a shared array is used outside a kernel\n");
        std::abort();
    }
    char cause[120];
    std::snprintf(cause, sizeof cause, "thread (%u, %u, %u) indexes a shared array of %zu elements at %zu", w.running->index.x,
                  w.running->index.y, w.running->index.z, count, index);
    stop_launch(w, cause);
}

std::uint64_t warp_op(WarpOp op, unsigned mask, std::uint64_t value, int param, int width)
{
    Worker& w = worker;
    Fiber& f = *w.running;
    f.op = op;
    f.mask = mask;
    f.value = value;
    f.param = param;
    f.width = width;
    f.state = State::at_warp;
#if defined(TAVIK_EMU_TSAN)
    char* sync = w.block_sync + 2 + f.linear / 32;
    __tsan_release(sync);
#endif
    switch_out(w, f, false);
#if defined(TAVIK_EMU_TSAN)
    __tsan_acquire(sync);
#endif
    return f.result;
}

} // namespace detail

} // namespace cuda_host

void __syncthreads()
{
    using namespace cuda_host;
    Worker& w = worker;
    Fiber& f = *w.running;
    f.state = State::at_barrier;
#if defined(TAVIK_EMU_TSAN)
    __tsan_release(w.block_sync);
#endif
    switch_out(w, f, false);
#if defined(TAVIK_EMU_TSAN)
    __tsan_acquire(w.block_sync);
#endif
}

void __trap() { cuda_host::stop_running_launch(cudaErrorLaunchFailure, "__trap"); }
