/*
 * Keeps a short history of saved fields with their times and stamps, and computes the weights that
 * extrapolate them to another time. A store reuses the slot of an equal time, else a free slot,
 * else the oldest one. slot_filled and the count must change together, because the count decides
 * between filling a free slot and replacing an old one.
 */
#include "demag/DemagBase.h"

#include <cmath>
#include <new>

bool DemagBase::size_saved_fields(int level, const DBL3& h, const Rect& meshRect)
{
    empty_store();
    // Runs downwards so that slots above level give back their memory before the needed ones are
    // allocated. Level 0 releases them all and returns true.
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
    int slot = 0;
    while (slot < MAX_SAVED_FIELDS - 1 && slot_filled[slot]) slot++;
    slot_filled[slot] = true;
    count++;
    return slot;
}

int DemagBase::slot_at_time(int level, double t) const
{
    for (int k = 0; k < level && k < MAX_SAVED_FIELDS; k++)
        if (slot_filled[k] && EvaluationStamp::same_time(saved_times[k], t)) return k;
    return -1;
}

void DemagBase::stamp_store(int slot, const EvaluationStamp& now)
{
    slot_filled[slot] = true;
    saved_stamps[slot] = now;
}

bool DemagBase::take_back_stores(const EvaluationStamp& now, int& count)
{
    bool dropped = false;
    for (int k = 0; k < MAX_SAVED_FIELDS; k++) {
        if (!slot_filled[k] || !saved_stamps[k].taken_back_by(now)) continue;
        slot_filled[k] = false;
        if (count > 0) count--;
        dropped = true;
    }
    return dropped;
}

void DemagBase::empty_store(int& count)
{
    count = 0;
    slot_filled.fill(false);
}

int DemagBase::next_store_slot(int level, double t, const EvaluationStamp& now)
{
    int slot = slot_at_time(level, t);
    // Reusing the slot of an equal time avoids duplicate times, which would make the weights
    // divide by zero.
    if (slot < 0) slot = store_slot(level, t);
    stamp_store(slot, now);
    return slot;
}

int DemagBase::store_slot(int level, double t)
{
    if (saved_count < level) {
        const int slot = take_free_slot(saved_count);
        saved_times[slot] = t;
        return slot;
    }
    // The saved time may stay old here, as extrapolation_weights ignores times at level 1.
    if (level == 1) return 0;

    // Full slots are replaced in a ring, so the oldest sits where the times drop. Times {4, 2, 3}
    // give slot 1; after storing 5 there, {4, 5, 3} keeps the default, slot 2. Times in rising
    // order give slot 0.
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
