#pragma once

// EvaluationStamp: where an evaluation of the fields stands in the run, as the evaluation speed-up
// of the demagnetising fields keeps its history: the time at which the step being taken began
// (the solver's clock) and the sub-step of that step the evaluation is made for (0 the first; an
// evaluation outside a step is that of the first sub-step of the step about to be taken).
//
// A step is taken in sub-steps of increasing index from one start time. A rejected step is taken
// again from the same start (its sub-steps from 0 again, with another time step); a step that
// RK23 or RKDP54 judge at the first evaluation of the next one is taken back behind that
// evaluation's start. The first evaluation of a step is of the state the step starts from, which
// stands whatever becomes of the step.

#include <algorithm>
#include <cmath>

struct EvaluationStamp {
    double step_time = 0.0;
    int substep = 0;

    // (a step taken again starts at its old time up to the rounding of the clock)
    static bool same_time(double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b)); }

    bool operator==(const EvaluationStamp& other) const
    {
        return substep == other.substep && same_time(step_time, other.step_time);
    }
    bool operator!=(const EvaluationStamp& other) const { return !(*this == other); }

    // A later evaluation at `now` takes an evaluation at this stamp back: the clock went back behind
    // its step, or the step is taken again (a sub-step not after this one, of a step begun at the
    // same time). The state a step starts from is never taken back by its step being taken again.
    bool taken_back_by(const EvaluationStamp& now) const
    {
        if (same_time(now.step_time, step_time)) return substep > 0 && now.substep <= substep;
        return now.step_time < step_time;
    }
};
