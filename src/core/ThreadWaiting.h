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
// Libgomp's own spin (LONG_SPIN_COUNT, a few milliseconds) is the fastest on idle processors: a
// step of standard problem 4 on 8 idle cores took 7 % longer with SHORT_SPIN_COUNT, which lets a
// thread sleep in the longer gaps of a step (and wakes it at the next loop). A short spin of
// SHORT_SPIN_COUNT rounds (a tenth of a millisecond) gives a processor that other work wants away
// soon. A run fits its team to the processors that other work leaves it (ThreadTeam.h), so its
// threads have their processors to themselves; the spin decides what happens while other work
// arrives, and to the parallel loops outside a run (commands, the display). So the runtime sees
// the long spin when the processors of the affinity mask are free as the program starts, and the
// short one when other work holds them (processors_shared_now, ThreadTeam.h).
//
// The runtime reads its settings once, from its initialiser, which the dynamic loader runs before
// any initialiser of the program and after the C library has set up the environment: nothing the
// program runs can set a variable in time, nor change the spin later. So every program linking
// the layers answers the runtime's question itself: it defines getenv (ThreadWaiting.cpp), which
// the runtime's calls bind to, and which answers as the C library's does except that
// GOMP_SPINCOUNT reads the spin count above while neither OMP_WAIT_POLICY nor GOMP_SPINCOUNT is
// set (chosen at the first question, the runtime's, and kept). A user's own OMP_WAIT_POLICY or
// GOMP_SPINCOUNT wins; the environment itself, and so that of any process the program starts, is
// not changed.

// Spin rounds of a waiting thread before it sleeps: on processors other work also uses, and on
// free ones (libgomp's own default).
inline constexpr const char* SHORT_SPIN_COUNT = "10000";
inline constexpr const char* LONG_SPIN_COUNT = "300000";

// What the program's getenv answers for GOMP_SPINCOUNT when the environment has the given values
// of OMP_WAIT_POLICY and GOMP_SPINCOUNT (null: not set): the user's spin count when set, else
// null when the user chose a wait policy (set even empty), else SHORT_SPIN_COUNT on shared
// processors and LONG_SPIN_COUNT on free ones.
inline const char* spin_count_answer(const char* wait_policy, const char* spin_count, bool shared)
{
    if (spin_count) return spin_count;
    if (wait_policy) return nullptr;
    return shared ? SHORT_SPIN_COUNT : LONG_SPIN_COUNT;
}
