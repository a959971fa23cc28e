#include "demag/DemagBase.h"

#include <cmath>
#include <new>

bool DemagBase::size_saved_fields(int level, const DBL3& h, const Rect& meshRect)
{
    empty_store();
    for (int k = MAX_SAVED_FIELDS; k >= 1; k--) {
        VEC<DBL3>& field = saved_fields[k - 1];
        if (k > level) {
            field.clear_and_shrink();
            continue;
        }
        bool sized = false;
        try {
            sized = field.resize(h, meshRect);
        }
        catch (const std::bad_alloc&) {
            sized = false;
        }
        if (!sized) {
            field.clear_and_shrink();
            return false;
        }
    }
    return true;
}

void DemagBase::release_saved_fields()
{
    for (VEC<DBL3>& field : saved_fields) field.clear_and_shrink();
}

bool DemagBase::saved_fields_ready(int level, size_t cells) const
{
    if (level < 1 || level > MAX_SAVED_FIELDS) return false;
    for (int k = 0; k < level; k++)
        if (saved_fields[k].linear_size() != cells || saved_fields[k].get_vector().size() != cells) return false;
    return true;
}

int DemagBase::take_free_slot(int& count)
{
    const int slot = refill_slot >= 0 ? refill_slot : count;
    refill_slot = -1;
    count++;
    return slot;
}

bool DemagBase::settle_held_store(double t, int& count)
{
    if (held_slot < 0) return false;
    // (a step taken again starts at its old time up to the rounding of the clock)
    const double rounding = 1e-12 * std::fabs(held_time);
    // a later evaluation goes on from the stored state: it stands
    if (t > held_time + rounding) {
        held_slot = -1;
        return false;
    }
    if (!(t < held_time - rounding)) return false;
    refill_slot = held_slot;
    held_slot = -1;
    if (count > 0) count--;
    return true;
}

void DemagBase::empty_store(int& count)
{
    count = 0;
    held_slot = refill_slot = -1;
}

int DemagBase::next_store_slot(int level, double t, bool at_completed_step)
{
    const int slot = store_slot(level, t);
    hold_store(slot, t, at_completed_step);
    return slot;
}

void DemagBase::hold_store(int slot, double t, bool at_completed_step)
{
    if (at_completed_step) {
        held_slot = slot;
        held_time = t;
    }
    // (the held field overwritten is held no more)
    else if (slot == held_slot) held_slot = -1;
}

int DemagBase::store_slot(int level, double t)
{
    if (saved_count < level) {
        const int slot = take_free_slot(saved_count);
        saved_times[slot] = t;
        return slot;
    }
    if (level == 1) return 0;

    int slot = level - 1;
    bool increasing = true;
    for (int k = 1; k < level; k++)
        if (!(saved_times[k] > saved_times[k - 1])) increasing = false;
    if (increasing) slot = 0;
    else {
        for (int k = 1; k < level - 1; k++)
            if (saved_times[k] < saved_times[k - 1]) {
                slot = k;
                break;
            }
    }
    saved_times[slot] = t;
    return slot;
}

void DemagBase::extrapolation_weights(int level, double t, double* weights) const
{
    for (int k = 0; k < level; k++) weights[k] = 0.0;
    if (level <= 1) {
        weights[0] = 1.0;
        return;
    }
    for (int k = 0; k < level; k++)
        for (int j = k + 1; j < level; j++)
            if (saved_times[k] == saved_times[j]) {
                weights[0] = 1.0;
                return;
            }
    for (int k = 0; k < level; k++) {
        double c = 1.0;
        for (int j = 0; j < level; j++)
            if (j != k) c *= (t - saved_times[j]) / (saved_times[k] - saved_times[j]);
        weights[k] = c;
    }
}
