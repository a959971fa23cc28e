/*
 * Runs a job pool through a small worker class whose methods count, block or stop their own slot,
 * and checks which launches are accepted, which ones wait for their job, and what a stop leaves
 * behind. One-shot events hold a job at a known point, so the checks on a busy slot do not hang on
 * timing. A launch is expected to return the slot it took, or 0 when refused; a blocking request
 * returns the slot, or -1. The two last tests check the team size of a cell loop and its upper
 * bound; they change the OpenMP thread count and an environment variable, and restore them at the
 * end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/CellThreads.h"
#include "core/Threads.h"

namespace {

// A one-shot signal between the test and a job.
class Event {
    std::mutex mutex;
    std::condition_variable cv;
    // Guarded by the mutex and never cleared, so a wait that comes after the set returns at once.
    bool is_set = false;

public:
    void set()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            is_set = true;
        }
        cv.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers both a signal given before the wait and a spurious wake-up.
        cv.wait(lock, [&] { return is_set; });
    }
};

// Passes itself as the template argument, so a launch can name its members as jobs. The counters
// are atomic because the test reads them while jobs are changing them.
class Worker : public Threads<Worker> {
public:
    std::atomic<int> calls{0};
    std::atomic<int> steps{0};
    std::atomic<int> setups{0};
    std::atomic<int> inside{0};
    std::atomic<int> max_inside{0};

    // Two pairs: the job sets the first of each to tell how far it has got, then waits on the
    // second until the test lets it go on. An event cannot be reset, so each round needs a new
    // Worker.
    Event third_step, step_gate, setup_entered, setup_gate;

    std::mutex text_mutex;
    std::vector<std::string> texts;

    // Members are destroyed before the base class destructor runs, so the jobs have to end here,
    // while the counters and events they use still exist.
    ~Worker() override { stop_all_threads(); }

    using Threads<Worker>::is_run_flag_set;

    void count() { calls++; }

    // Signals that it runs, then waits until released.
    void hold(Event* entered, Event* release)
    {
        entered->set();
        release->wait();
    }

    // One string comes by reference and one by value, so a launch has to keep copies for both
    // forms.
    void record(const std::string& text, std::string second, Event* release)
    {
        // The wait comes before the text is read, so the launcher can change its strings first,
        // and before the lock, so a held job does not keep another from recording.
        release->wait();
        std::lock_guard<std::mutex> lock(text_mutex);
        texts.push_back(text + "/" + second);
    }

    // Counts how many jobs run at the same time.
    void exclusive()
    {
        int now = ++inside;
        int seen = max_inside.load();
        // Raises the maximum to this job's count. A failed exchange reloads seen, so the loop ends
        // once the value is written or another job has stored as much: now = 2 over seen = 1
        // stores 2, over seen = 2 nothing.
        while (now > seen && !max_inside.compare_exchange_weak(seen, now)) {}
        // Gives other threads a chance to enter while this job is still counted as inside.
        std::this_thread::yield();
        inside--;
        calls++;
    }

    // Loop step that stops at its third call until the test opens the gate.
    void gated_step()
    {
        // The step is counted before it waits, so a loop held here already shows 3.
        if (++steps == 3) {
            third_step.set();
            step_gate.wait();
        }
    }

    void gated_setup()
    {
        setups++;
        setup_entered.set();
        setup_gate.wait();
    }

    void plain_step() { steps++; }

    // A loop step that ends its own loop.
    void self_stopping_step()
    {
        steps++;
        stop_thread(THREADSLOT_RUNLOOP);
    }
};

TEST(Threads, BusySlotRefusesALaunch)
{
    for (int round = 0; round < 200; round++) {
        Worker worker;
        Event entered, release;
        ASSERT_EQ(worker.single_call_launch(&Worker::hold, &entered, &release, THREADSLOT_COMMAND), 4);
        // Checked before the job has signalled: the slot counts as taken from the moment the
        // launch returns.
        EXPECT_TRUE(worker.is_thread_running(THREADSLOT_COMMAND));
        entered.wait();

        EXPECT_EQ(worker.single_call_launch(&Worker::count, THREADSLOT_COMMAND), 0);
        EXPECT_EQ(worker.infinite_loop_launch(&Worker::plain_step, THREADSLOT_COMMAND), 0);
        EXPECT_TRUE(worker.is_thread_running(THREADSLOT_COMMAND));
        EXPECT_TRUE(worker.is_run_flag_set(THREADSLOT_COMMAND));

        // The release has to come before the stop, which waits for the job in progress; a held job
        // would never end.
        release.set();
        worker.stop_thread(THREADSLOT_COMMAND);
        EXPECT_FALSE(worker.is_thread_running(THREADSLOT_COMMAND));
        EXPECT_EQ(worker.calls, 0);
        EXPECT_EQ(worker.steps, 0);
    }
}

TEST(Threads, SlotZeroTakesTheFirstFreeSlot)
{
    for (int round = 0; round < 100; round++) {
        Worker worker;
        Event entered1, release1, entered2, release2;
        ASSERT_EQ(worker.single_call_launch(&Worker::hold, &entered1, &release1, 0), 1);
        ASSERT_EQ(worker.single_call_launch(&Worker::hold, &entered2, &release2, 0), 2);
        release1.set();
        worker.stop_thread(1);
        // Slot 1 is free again while slot 2 is still held, so the request answers 1, and the
        // launch below must pick the same slot to be joined.
        EXPECT_EQ(worker.request_blocking_slot(0), 1);
        EXPECT_EQ(worker.single_call_launch(&Worker::count, 0), 1);  // joined by the request
        EXPECT_EQ(worker.calls, 1);
        release2.set();
        worker.stop_all_threads();
        EXPECT_FALSE(worker.is_thread_running(2));
    }

    // every slot busy: a slot-0 request finds none
    Worker worker;
    Event release;
    // One event per slot, built in place since a mutex can be neither copied nor moved. Entry 0
    // stays unused because slots are handed out from 1.
    std::vector<Event> entered(worker.get_num_slots());
    for (int slot = 1; slot < worker.get_num_slots(); slot++)
        ASSERT_EQ(worker.single_call_launch(&Worker::hold, &entered[slot], &release, 0), slot);
    EXPECT_EQ(worker.single_call_launch(&Worker::count, 0), 0);
    EXPECT_EQ(worker.request_blocking_slot(0), -1);
    release.set();
    // The events were declared after the worker and are destroyed before it, so the jobs must be
    // finished by here.
    worker.stop_all_threads();
    EXPECT_EQ(worker.calls, 0);
    EXPECT_FALSE(worker.is_thread_running(0));
}

TEST(Threads, SlotsOutsideThePoolAreRefused)
{
    Worker worker;
    // Values above and below the pool, out to the ends of int. 0 is left out because it asks for
    // the first free slot.
    for (int slot : {100, 101, INT_MAX, -1, -2, -100, INT_MIN}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(worker.single_call_launch(&Worker::count, slot), 0);
        EXPECT_EQ(worker.infinite_loop_launch(&Worker::plain_step, slot), 0);
        EXPECT_EQ(worker.infinite_loop_launch(&Worker::plain_step, &Worker::plain_step, slot), 0);
        EXPECT_EQ(worker.request_blocking_slot(slot), -1);
        EXPECT_FALSE(worker.is_thread_running(slot));
        worker.stop_thread(slot);
    }
    EXPECT_EQ(worker.calls, 0);
    EXPECT_EQ(worker.steps, 0);
}

TEST(Threads, BlockingRequestJoinsOnlyTheNextLaunch)
{
    for (int round = 0; round < 200; round++) {
        Worker worker;
        ASSERT_EQ(worker.request_blocking_slot(THREADSLOT_COMMAND), 4);
        ASSERT_EQ(worker.single_call_launch(&Worker::count, THREADSLOT_COMMAND), 4);
        // joined: the job has finished when the launch returns
        EXPECT_EQ(worker.calls, 1);
        EXPECT_FALSE(worker.is_thread_running(THREADSLOT_COMMAND));

        // the next launch is detached: it returns while its job still waits
        Event entered, release;
        // Were this launch joined too, the test would hang here, as release is set only further
        // down.
        ASSERT_EQ(worker.single_call_launch(&Worker::hold, &entered, &release, THREADSLOT_COMMAND), 4);
        entered.wait();
        EXPECT_TRUE(worker.is_thread_running(THREADSLOT_COMMAND));
        release.set();
        worker.stop_thread(THREADSLOT_COMMAND);
    }
}

// The request has to outlast both the refused launch and the stop: request 4, launch 0, stop,
// launch 4, and calls is already 1 when that launch returns.
TEST(Threads, RefusedLaunchKeepsTheBlockingRequest)
{
    for (int round = 0; round < 200; round++) {
        Worker worker;
        Event entered, release;
        ASSERT_EQ(worker.single_call_launch(&Worker::hold, &entered, &release, THREADSLOT_COMMAND), 4);
        // a request on a busy slot, then a refused launch
        EXPECT_EQ(worker.request_blocking_slot(THREADSLOT_COMMAND), 4);
        EXPECT_EQ(worker.single_call_launch(&Worker::count, THREADSLOT_COMMAND), 0);
        release.set();
        worker.stop_thread(THREADSLOT_COMMAND);

        // the next successful launch, by whatever caller, is joined
        ASSERT_EQ(worker.single_call_launch(&Worker::count, THREADSLOT_COMMAND), 4);
        EXPECT_EQ(worker.calls, 1);
        EXPECT_FALSE(worker.is_thread_running(THREADSLOT_COMMAND));
    }
}

TEST(Threads, StopEndsALoopAfterItsCurrentStep)
{
    for (int round = 0; round < 50; round++) {
        Worker worker;
        ASSERT_EQ(worker.infinite_loop_launch(&Worker::gated_step, THREADSLOT_RUNLOOP), 1);
        worker.third_step.wait();
        // The stop blocks until the step ends, and the step waits for a gate that this thread
        // opens, so the stop needs a thread of its own.
        std::thread stopper([&] { worker.stop_thread(THREADSLOT_RUNLOOP); });
        while (worker.is_run_flag_set(THREADSLOT_RUNLOOP)) std::this_thread::yield();
        // the stop waits for the step in progress
        EXPECT_TRUE(worker.is_thread_running(THREADSLOT_RUNLOOP));
        // Opened only after the run flag has dropped, so the loop cannot begin a fourth step and
        // the count is exactly 3.
        worker.step_gate.set();
        stopper.join();
        EXPECT_FALSE(worker.is_thread_running(THREADSLOT_RUNLOOP));
        EXPECT_EQ(worker.steps, 3);

        // a new launch runs the loop again
        ASSERT_EQ(worker.infinite_loop_launch(&Worker::plain_step, THREADSLOT_RUNLOOP), 1);
        while (worker.steps < 10) std::this_thread::yield();
        // The count went on from 3, so reaching 10 took seven steps of the new loop.
        worker.stop_thread(THREADSLOT_RUNLOOP);
        EXPECT_FALSE(worker.is_thread_running(THREADSLOT_RUNLOOP));
    }
}

TEST(Threads, StopDuringSetUpSkipsTheLoop)
{
    for (int round = 0; round < 50; round++) {
        Worker worker;
        // The step is passed first and the set-up second, though the set-up runs first.
        ASSERT_EQ(worker.infinite_loop_launch(&Worker::plain_step, &Worker::gated_setup, THREADSLOT_RUNLOOP), 1);
        worker.setup_entered.wait();
        std::thread stopper([&] { worker.stop_thread(THREADSLOT_RUNLOOP); });
        while (worker.is_run_flag_set(THREADSLOT_RUNLOOP)) std::this_thread::yield();
        // The flag is already down while the set-up is held, so the set-up finishes and no step
        // follows.
        worker.setup_gate.set();
        stopper.join();
        EXPECT_FALSE(worker.is_thread_running(THREADSLOT_RUNLOOP));
        EXPECT_EQ(worker.setups, 1);
        EXPECT_EQ(worker.steps, 0);
    }
}

// A job that stops its own slot ends its loop instead of waiting for itself.
TEST(Threads, JobCanStopItsOwnSlot)
{
    for (int round = 0; round < 100; round++) {
        Worker worker;
        // With the request the launch returns only after the loop has ended, so steps can be read
        // straight away and must be 1.
        ASSERT_EQ(worker.request_blocking_slot(THREADSLOT_RUNLOOP), 1);
        ASSERT_EQ(worker.infinite_loop_launch(&Worker::self_stopping_step, THREADSLOT_RUNLOOP), 1);
        EXPECT_EQ(worker.steps, 1);
        EXPECT_FALSE(worker.is_thread_running(THREADSLOT_RUNLOOP));
    }
}

TEST(Threads, JobsRunOnTheirOwnCopiesOfTheArguments)
{
    Worker worker;
    Event release;
    {
        std::string first = "first", second = "second";
        ASSERT_EQ(worker.single_call_launch(&Worker::record, first, second, &release, THREADSLOT_COMMAND), 4);
        // The job is still held, so it would record these new values if it had kept references to
        // the strings.
        first = "changed";
        second = "changed";
    }
    // a literal converts to the operation's own argument type when the job is made
    worker.request_blocking_slot(THREADSLOT_INPUTLINE);
    // The second launch is joined and its job waits for this same event, so it must be set
    // beforehand.
    release.set();
    // Ending the first job here fixes the order of the two texts.
    worker.stop_thread(THREADSLOT_COMMAND);
    ASSERT_EQ(worker.single_call_launch(&Worker::record, "literal", std::string("temp"), &release,
                                        THREADSLOT_INPUTLINE),
              5);
    EXPECT_EQ(worker.texts, (std::vector<std::string>{"first/second", "literal/temp"}));
}

// Launchers on several threads race for one slot: one job at a time, every accepted launch
// runs exactly once, refused ones never.
TEST(Threads, ConcurrentLaunchersNeverShareASlot)
{
    Worker worker;
    std::atomic<int> accepted{0};
    std::vector<std::thread> launchers;
    for (int t = 0; t < 4; t++) {
        launchers.emplace_back([&, t] {
            for (int i = 0; i < 300; i++) {
                // Mixes joined launches with detached ones; the request may be used up by another
                // launcher's job.
                if (t == 0 && i % 10 == 0) worker.request_blocking_slot(THREADSLOT_COMMAND);
                if (worker.single_call_launch(&Worker::exclusive, THREADSLOT_COMMAND) == 4) accepted++;
                // May land in any free slot, so it runs count, which leaves the inside counter
                // alone.
                if (worker.single_call_launch(&Worker::count, 0) != 0) accepted++;
            }
        });
    }
    for (auto& launcher : launchers) launcher.join();
    // Accepted jobs may still be running after the launchers have ended; the totals match only
    // once they have finished.
    worker.stop_all_threads();
    EXPECT_EQ(worker.calls, accepted);
    EXPECT_EQ(worker.max_inside, 1);
    // Without this, a pool that refused every launch would pass with 0 equal to 0.
    EXPECT_GT(accepted, 0);
}

TEST(Threads, OwnerDestructionStopsRunningLoops)
{
    for (int round = 0; round < 50; round++) {
        // No stop is called in the round: both loops are still running when the worker goes out of
        // scope.
        Worker worker;
        ASSERT_EQ(worker.infinite_loop_launch(&Worker::plain_step, THREADSLOT_SCRIPTSERVER), 10);
        ASSERT_EQ(worker.infinite_loop_launch(&Worker::plain_step, 0), 1);
        while (worker.steps < 2) std::this_thread::yield();
    }
}

}  // namespace

// The team size of a cell loop: the calling thread alone for small loops, else the whole team in
// force, never a part of it.
TEST(CellLoopThreads, SmallLoopsStayOnTheCallingThread)
{
    const int saved = omp_get_max_threads();
    // A fixed count makes the expected teams independent of the machine.
    omp_set_num_threads(8);
    // The switch lies at two threads' worth of cells: one cell fewer gives 1 thread, that number
    // gives all 8 and not 2.
    const struct {
        long long cells;
        int threads;
    } cases[] = {
        {0, 1},
        {1, 1},
        {16, 1},
        {2 * CELLS_PER_THREAD - 1, 1},
        {2 * CELLS_PER_THREAD, 8},
        {5 * CELLS_PER_THREAD + 7, 8},
        {8 * CELLS_PER_THREAD, 8},
        {1000 * CELLS_PER_THREAD, 8},
    };
    for (const auto& c : cases) EXPECT_EQ(cell_loop_threads(c.cells), c.threads) << c.cells;

    // a loop run with the rule takes that team every time and covers every cell once
    for (long long n : {1LL, 1500LL, 5000LL, 100000LL}) {
        std::vector<int> visits(static_cast<size_t>(n), 0);
        for (int round = 0; round < 3; round++) {
            int team = 0;
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
            for (long long i = 0; i < n; i++) {
                // Just one thread runs iteration 0, so the shared variable has a single writer.
                if (i == 0) team = omp_get_num_threads();
                visits[i]++;
            }
            EXPECT_EQ(team, cell_loop_threads(n)) << n;
        }
        // Three rounds, so each cell must have been visited exactly 3 times.
        EXPECT_EQ(std::count(visits.begin(), visits.end(), 3), n) << n;
    }
    omp_set_num_threads(saved);
}

// "All threads", the bound of a team: the affinity mask, or OMP_NUM_THREADS when it is set to a
// smaller count (a larger one does not raise it); the messages name what set it.
TEST(CellLoopThreads, DefaultThreadCount)
{
    const char* saved = std::getenv("OMP_NUM_THREADS");
    // Copied because the setenv calls below may invalidate the text getenv points to.
    const std::string kept = saved ? saved : "";
    cpu_set_t mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof(mask), &mask), 0);
    const int processors = CPU_COUNT(&mask);
    EXPECT_EQ(affinity_processor_count(), processors);

    // In a list such as 1,2 the first number counts; zero, negative or non-numeric values fall
    // back to the affinity mask.
    const struct {
        const char* value;
        int threads;
    } cases[] = {{"1", 1}, {"1,2", 1}, {"0", processors}, {"-2", processors}, {"x", processors}, {"", processors}};
    for (const auto& c : cases) {
        setenv("OMP_NUM_THREADS", c.value, 1);
        EXPECT_EQ(default_thread_count(), c.threads) << c.value;
    }
    const std::string plural = processors == 1 ? " processor" : " processors";
    // With 4 processors the values 4, 5 and 16 all give 4, and the text names the processors
    // rather than the variable.
    for (const int value : {processors, processors + 1, 4 * processors}) {
        setenv("OMP_NUM_THREADS", std::to_string(value).c_str(), 1);
        EXPECT_EQ(default_thread_count(), processors) << value;
        EXPECT_EQ(thread_count_bound_text(), std::to_string(processors) + plural) << value;
    }
    // With 8 processors the value 7 takes effect and the text names the variable. On a single
    // processor the value would be 0, which sets no bound.
    if (processors > 2) {
        setenv("OMP_NUM_THREADS", std::to_string(processors - 1).c_str(), 1);
        EXPECT_EQ(default_thread_count(), processors - 1);
        EXPECT_EQ(thread_count_bound_text(), "OMP_NUM_THREADS " + std::to_string(processors - 1));
    }
    unsetenv("OMP_NUM_THREADS");
    EXPECT_EQ(default_thread_count(), processors);
    // If the variable was not set at the start, the unsetenv above has already restored that
    // state.
    if (saved) setenv("OMP_NUM_THREADS", kept.c_str(), 1);
}
