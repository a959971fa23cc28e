#pragma once

// Per-thread accumulation slots for averages, minima and maxima computed inside OpenMP loops:
// every thread records into the slot of its own thread number, a serial combine merges the slots.
//
// Slots are sized at the start of each reduction by the OpenMP thread count in force at that time
// (at least the processor count), so a loop may run with more threads than processors.
// Each slot sits on its own cache line so that threads recording at once do not share lines.

#include <omp.h>

#include <algorithm>
#include <type_traits>
#include <vector>

#include "core/ExtremeRule.h"
#include "core/VAL.h"

template <typename VType>
class ThreadReduction {
    struct alignas(64) Slot {
        VType minimum{};
        VType maximum{};
        VType average{};
        int first_value = 1;
        int count = 0;
    };

    std::vector<Slot> slots;

    static int threads_now() { return std::max(1, std::max(omp_get_max_threads(), omp_get_num_procs())); }

    // Grow the slots to the thread count of the coming loop; new slots start empty.
    void fit_slots()
    {
        int t = threads_now();
        if (t > num_threads) {
            slots.resize(t);
            num_threads = t;
        }
    }

    Slot& own_slot() { return slots[omp_get_thread_num()]; }

    // A value that is not a number takes over a minimum or maximum and keeps it, whatever the
    // order the values come in: one bad cell shows in the result instead of being lost behind
    // the comparisons (every comparison with it is false).
    static bool above(const VType& value, const VType& current) { return takes_over_max(value, current); }
    static bool below(const VType& value, const VType& current) { return takes_over_min(value, current); }

public:
    // number of slots
    int num_threads = 0;

    VType min_result{};
    VType max_result{};
    VType average_result{};

    ThreadReduction() { fit_slots(); }

    // Start a min/max reduction.
    void new_minmax_reduction()
    {
        fit_slots();
        for (auto& s : slots) s.first_value = 1;
    }

    // Inside the parallel loop: record a value into the calling thread's minimum and maximum.
    void reduce_minmax(const VType& value)
    {
        Slot& s = own_slot();
        if (s.first_value) {
            s.first_value = 0;
            s.minimum = value;
            s.maximum = value;
        }
        else {
            if (above(value, s.maximum)) s.maximum = value;
            if (below(value, s.minimum)) s.minimum = value;
        }
    }

    // Inside the parallel loop: record a thread's own minimum and maximum at once (same result as
    // recording every value it saw).
    void reduce_minmax(const VType& minimum, const VType& maximum)
    {
        Slot& s = own_slot();
        if (s.first_value) {
            s.first_value = 0;
            s.minimum = minimum;
            s.maximum = maximum;
        }
        else {
            if (above(maximum, s.maximum)) s.maximum = maximum;
            if (below(minimum, s.minimum)) s.minimum = minimum;
        }
    }

    // Inside the parallel loop: record a value into the calling thread's maximum only.
    void reduce_max(const VType& value)
    {
        Slot& s = own_slot();
        if (s.first_value) {
            s.first_value = 0;
            s.maximum = value;
        }
        else if (above(value, s.maximum)) s.maximum = value;
    }

    // Combine the slots: (minimum, maximum). When nothing was recorded the previous results stay.
    VAL2<VType> minmax()
    {
        bool first = true;
        for (int t = 0; t < num_threads; t++) {
            const Slot& s = slots[t];
            if (s.first_value) continue;
            if (first) {
                min_result = s.minimum;
                max_result = s.maximum;
                first = false;
            }
            else {
                if (below(s.minimum, min_result)) min_result = s.minimum;
                if (above(s.maximum, max_result)) max_result = s.maximum;
            }
        }
        return VAL2<VType>(min_result, max_result);
    }

    // true when some slot recorded a value since the last new_minmax_reduction
    bool minmax_recorded() const
    {
        for (int t = 0; t < num_threads; t++)
            if (!slots[t].first_value) return true;
        return false;
    }

    // Combine the slots' maxima; the previous maximum stays when nothing was recorded.
    VType maximum()
    {
        bool first = true;
        for (int t = 0; t < num_threads; t++) {
            const Slot& s = slots[t];
            if (s.first_value) continue;
            if (first || above(s.maximum, max_result)) max_result = s.maximum;
            first = false;
        }
        return max_result;
    }

    // Start an average reduction.
    void new_average_reduction()
    {
        fit_slots();
        for (auto& s : slots) {
            s.average = VType();
            s.count = 0;
        }
    }

    // Inside the parallel loop: add a value to the calling thread's running average.
    void reduce_average(const VType& value)
    {
        Slot& s = own_slot();
        s.count++;
        s.average = (s.average * static_cast<double>(s.count - 1) + value) / static_cast<double>(s.count);
    }

    // Inside the parallel loop: add count values whose sum is sum to the calling thread's average.
    void reduce_average_sum(const VType& sum, int count)
    {
        if (count <= 0) return;
        Slot& s = own_slot();
        int c = s.count + count;
        s.average = (s.average * static_cast<double>(s.count) + sum) / static_cast<double>(c);
        s.count = c;
    }

    // Combine the slots: the mean of all recorded values, zero when none was recorded.
    VType average()
    {
        average_result = VType();
        long long total = 0;
        for (int t = 0; t < num_threads; t++) total += slots[t].count;
        if (total == 0) return average_result;
        for (int t = 0; t < num_threads; t++)
            if (slots[t].count) average_result += slots[t].average * (static_cast<double>(slots[t].count) / static_cast<double>(total));
        return average_result;
    }
};
