#pragma once

// How the threads of the OpenMP runtime wait between parallel regions.
//
// A step of a simulation is dozens of short parallel loops. Between them the runtime's threads
// wait for the next region, and by default libgomp lets them spin for about 300000 rounds before
// they sleep. On idle cores that costs nothing; on cores that other processes also use it is
// ruinous: a thread that lost its core delays every barrier, and the others spin through their
// time slices meanwhile, so a run with 4 threads on 4 shared cores ends up 10 to 100 times slower
// than on one thread. Passive waiting (sleep at once) cures that but costs 2.6 times on idle
// cores, where each region then pays for waking sleeping threads.
//
// A short spin gives both: a thread spins for SHORT_SPIN_COUNT rounds (tens of microseconds, longer
// than the gap between the loops of a step on idle cores), then sleeps and gives its core away.
//
// The runtime reads its settings once, from its initialiser, which the dynamic loader runs before
// any initialiser of the program and after the C library has set up the environment: nothing the
// program runs can set a variable in time. So every program linking the layers answers the
// runtime's question itself: it defines getenv (ThreadWaiting.cpp), which the runtime's calls
// bind to, and which answers as the C library's does except that GOMP_SPINCOUNT reads
// SHORT_SPIN_COUNT while neither OMP_WAIT_POLICY nor GOMP_SPINCOUNT is set. A user's own
// OMP_WAIT_POLICY or GOMP_SPINCOUNT wins; the environment itself, and so that of any process the
// program starts, is not changed.

// Spin rounds of a waiting thread before it sleeps.
inline constexpr const char* SHORT_SPIN_COUNT = "10000";

// What the program's getenv answers for GOMP_SPINCOUNT when the environment has the given values
// of OMP_WAIT_POLICY and GOMP_SPINCOUNT (null: not set): the user's spin count when set, else
// SHORT_SPIN_COUNT unless the user chose a wait policy (set even empty), then null.
inline const char* spin_count_answer(const char* wait_policy, const char* spin_count)
{
    if (spin_count) return spin_count;
    if (wait_policy) return nullptr;
    return SHORT_SPIN_COUNT;
}
