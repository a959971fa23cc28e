#pragma once

// Interactive objects read the simulation's state when they are refreshed. That state may be
// read only on a thread that holds the simulation's state lock (its command mutex): a command or
// a run-loop iteration marks its thread while it holds the lock; a drawing thread without the
// mark try-locks the mutex and, when it is busy, draws without refreshing.

#include <mutex>

class StateLockMark {
    static int& depth()
    {
        thread_local int d = 0;
        return d;
    }

public:
    StateLockMark() { depth()++; }
    ~StateLockMark() { depth()--; }
    StateLockMark(const StateLockMark&) = delete;
    StateLockMark& operator=(const StateLockMark&) = delete;

    // the calling thread holds the state lock
    static bool held() { return depth() > 0; }
};
