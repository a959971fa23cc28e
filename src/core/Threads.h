#pragma once

// Threads<Owner>: a fixed pool of numbered thread slots of an owner object.
//
// The owner derives from Threads<Owner>. A job is a member operation of the owner, called with
// copies of its arguments on a new thread of its own. The slot number names the kind of work:
// at most one job runs per slot, and a launch on a busy slot is refused (result 0). Slot 0 never
// holds a job; a request for slot 0 means the first free slot from 1 upwards.
//
// A launch is detached unless request_blocking_slot was called for its slot beforehand, in
// which case the launcher waits until the job has finished (the launch is joined).
//
//   class Simulation : public Threads<Simulation> { ... };
//   single_call_launch(&Simulation::ExecuteCommand, command_line, THREADSLOT_COMMAND);
//   infinite_loop_launch(&Simulation::Loop, &Simulation::SetupRunThread, THREADSLOT_RUNLOOP);
//
// The owner's destructor must stop its own jobs (stop_all_threads) before it frees anything a
// job uses; the pool's destructor stops whatever is still active after that.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

// The program's fixed slot numbers.
enum THREADSLOT_ {
    THREADSLOT_RUNLOOP = 1,
    THREADSLOT_STOPATEND = 2,
    THREADSLOT_COMMAND = 4,
    THREADSLOT_INPUTLINE = 5,
    THREADSLOT_COMMANDBUFFER = 6,
    THREADSLOT_DATAWRITER = 7,
    THREADSLOT_DISPLAYREFRESH = 8,
    THREADSLOT_SCRIPTSERVER = 10,
    THREADSLOT_WEBEXCHANGE = 11,
    THREADSLOT_VIEWTRANSITION = 12
};

namespace threads_detail {

// The pool and slot whose job the calling thread runs (none on other threads): lets a stop
// request from a job on its own slot return instead of waiting for itself forever.
inline thread_local const void* job_pool = nullptr;
inline thread_local int job_slot = -1;

// The stored argument types of a member operation: the decayed types of its parameters.
template <typename M>
struct member_args;
template <typename R, typename C, typename... P>
struct member_args<R (C::*)(P...)> {
    using type = std::tuple<std::decay_t<P>...>;
};
template <typename R, typename C, typename... P>
struct member_args<R (C::*)(P...) const> {
    using type = std::tuple<std::decay_t<P>...>;
};
template <typename R, typename C, typename... P>
struct member_args<R (C::*)(P...) noexcept> {
    using type = std::tuple<std::decay_t<P>...>;
};
template <typename R, typename C, typename... P>
struct member_args<R (C::*)(P...) const noexcept> {
    using type = std::tuple<std::decay_t<P>...>;
};

}  // namespace threads_detail

template <typename Owner>
class Threads {
    // A job: the owner's member operation with its argument copies, run on the slot's thread.
    struct Job {
        virtual ~Job() = default;
        virtual void run(Threads& pool, int slot) = 0;
    };

    template <typename F>
    struct FunctionJob final : Job {
        F function;
        explicit FunctionJob(F f) : function(std::move(f)) {}
        void run(Threads& pool, int slot) override { function(pool, slot); }
    };

    template <typename F>
    static std::unique_ptr<Job> make_job(F f)
    {
        return std::make_unique<FunctionJob<F>>(std::move(f));
    }

    int num_slots = 100;
    // true: the next launch that starts a thread on the slot is joined (read and written
    // only under pool_mutex)
    std::unique_ptr<bool[]> wait_flags;
    // true from the claim of the slot by a launch until the job's last step
    std::unique_ptr<std::atomic<bool>[]> active_flags;
    // true: the job may go on; set by every launch, cleared by the stop operations
    std::unique_ptr<std::atomic<bool>[]> run_flags;
    // serialises slot choice, the claim of a slot and the wait flags
    std::mutex pool_mutex;

    Owner* owner() { return static_cast<Owner*>(this); }

    // The slot a request names, or -1 for none. Called with pool_mutex held.
    int resolve_slot(int slot) const
    {
        if (slot < 0 || slot >= num_slots) return -1;
        if (slot > 0) return slot;
        for (int i = 1; i < num_slots; i++)
            if (!active_flags[i].load()) return i;
        return -1;
    }

    // Claims the resolved slot, starts the job's thread, and joins or detaches it.
    // Takes the held pool lock and releases it before the thread starts.
    // Returns the slot, or 0 when the launch was refused (the job is destroyed unrun).
    int launch(std::unique_ptr<Job> job, int slot, std::unique_lock<std::mutex>& lock)
    {
        if (slot < 1 || slot >= num_slots || active_flags[slot].exchange(true)) {
            lock.unlock();
            return 0;
        }
        run_flags[slot].exchange(true);
        // The join decision belongs to this claim: a blocking request made while the job runs
        // stays for the next launch.
        bool join = wait_flags[slot];
        wait_flags[slot] = false;
        lock.unlock();

        std::thread thread;
        try {
            thread = std::thread([this, slot, job = std::move(job)]() mutable {
                threads_detail::job_pool = this;
                threads_detail::job_slot = slot;
                job->run(*this, slot);
                // the argument copies go before the slot is released: after that the pool
                // (and its owner) may be gone
                job.reset();
                threads_detail::job_pool = nullptr;
                threads_detail::job_slot = -1;
                active_flags[slot].exchange(false);
            });
        }
        catch (...) {
            // no thread: release the claim, and keep the blocking request for the next launch
            run_flags[slot].exchange(false);
            if (join) {
                std::lock_guard<std::mutex> relock(pool_mutex);
                wait_flags[slot] = true;
            }
            active_flags[slot].exchange(false);
            throw;
        }

        if (join) thread.join();
        else thread.detach();
        return slot;
    }

    template <typename M, typename Tuple, size_t... I>
    int single_call_launch_impl(M method, int slot, Tuple&& all, std::index_sequence<I...>)
    {
        using Args = typename threads_detail::member_args<M>::type;
        Args args(std::get<I>(std::move(all))...);
        Owner* target = owner();
        auto job = make_job([target, method, args = std::move(args)](Threads&, int) mutable {
            std::apply([&](auto&... a) { std::invoke(method, target, a...); }, args);
        });
        std::unique_lock<std::mutex> lock(pool_mutex);
        return launch(std::move(job), resolve_slot(slot), lock);
    }

protected:
    // Whether the job on a slot may go on: a long loop step of the owner can poll this to end
    // early once a stop was requested.
    bool is_run_flag_set(int slot) const { return slot >= 0 && slot < num_slots && run_flags[slot].load(); }

public:
    Threads()
        : wait_flags(new bool[num_slots]()),
          active_flags(new std::atomic<bool>[num_slots]),
          run_flags(new std::atomic<bool>[num_slots])
    {
        for (int i = 0; i < num_slots; i++) {
            active_flags[i].store(false);
            run_flags[i].store(false);
        }
    }

    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;

    virtual ~Threads() { stop_all_threads(); }

    // Runs a member operation of the owner once, with copies of the given arguments, on the
    // slot's own thread. Arguments: the operation, its arguments, then the slot.
    // Returns the slot the job started on, or 0 when the launch was refused.
    template <typename M, typename... Rest>
    int single_call_launch(M method, Rest&&... rest)
    {
        static_assert(std::is_member_function_pointer_v<M>, "a member operation of the owner comes first");
        using Args = typename threads_detail::member_args<M>::type;
        static_assert(sizeof...(Rest) == std::tuple_size_v<Args> + 1,
                      "the arguments of the operation follow it, and the slot comes last");
        auto all = std::forward_as_tuple(std::forward<Rest>(rest)...);
        int slot = static_cast<int>(std::get<sizeof...(Rest) - 1>(all));
        return single_call_launch_impl(method, slot, std::move(all), std::make_index_sequence<sizeof...(Rest) - 1>{});
    }

    // Runs the loop step again and again on the slot's thread while the slot's run flag is set
    // (tested before every call, the first included).
    template <typename M>
    int infinite_loop_launch(M loop_step, int slot)
    {
        static_assert(std::is_member_function_pointer_v<M>);
        Owner* target = owner();
        auto job = make_job([target, loop_step](Threads& pool, int s) {
            while (pool.run_flags[s].load()) std::invoke(loop_step, target);
        });
        std::unique_lock<std::mutex> lock(pool_mutex);
        return launch(std::move(job), resolve_slot(slot), lock);
    }

    // As above, with a set-up operation called once before the loop.
    template <typename M, typename S>
    int infinite_loop_launch(M loop_step, S setup, int slot)
    {
        static_assert(std::is_member_function_pointer_v<M> && std::is_member_function_pointer_v<S>);
        Owner* target = owner();
        auto job = make_job([target, loop_step, setup](Threads& pool, int s) {
            std::invoke(setup, target);
            while (pool.run_flags[s].load()) std::invoke(loop_step, target);
        });
        std::unique_lock<std::mutex> lock(pool_mutex);
        return launch(std::move(job), resolve_slot(slot), lock);
    }

    // Marks the slot so that the next launch that starts a thread on it is joined (also when
    // the slot is busy now). Returns the resolved slot, or -1 for none.
    int request_blocking_slot(int slot)
    {
        std::lock_guard<std::mutex> lock(pool_mutex);
        int resolved = resolve_slot(slot);
        if (resolved != -1) wait_flags[resolved] = true;
        return resolved;
    }

    // Withdraws a blocking request that no launch has taken (a launch refused because the slot
    // was busy leaves it set, and the next launch would be joined).
    void withdraw_blocking_request(int slot)
    {
        std::lock_guard<std::mutex> lock(pool_mutex);
        int resolved = resolve_slot(slot);
        if (resolved != -1) wait_flags[resolved] = false;
    }

    // the calling thread runs the job of this pool's slot
    bool on_job_slot(int slot) const { return threads_detail::job_pool == this && threads_detail::job_slot == slot; }

    // Clears the slot's run flag and waits until its job has ended. Called from the job of the
    // same slot it only clears the run flag (waiting there would never end).
    void stop_thread(int slot)
    {
        if (slot < 0 || slot >= num_slots) return;
        if (on_job_slot(slot)) {
            run_flags[slot].exchange(false);
            return;
        }
        if (!active_flags[slot].load()) return;
        do {
            run_flags[slot].exchange(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (active_flags[slot].load());
    }

    // stop_thread for every slot from 1 upwards.
    void stop_all_threads()
    {
        for (int slot = 1; slot < num_slots; slot++) stop_thread(slot);
    }

    bool is_thread_running(int slot) const
    {
        return slot >= 0 && slot < num_slots && active_flags[slot].load();
    }

    int get_num_slots() const { return num_slots; }
};
