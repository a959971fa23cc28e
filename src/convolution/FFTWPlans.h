#pragma once

// The process-wide store of FFTW line plans.
//
// Every transform of the convolution framework (and of the kernel calculations) is a
// one-dimensional FFTW transform of one line of `batch` interleaved components (stride batch,
// distance 1), or of a block of `lines` such lines one after the other (line distance
// length*batch; complex kinds only); or, in the component-lines layout, of lines*batch lines of
// one component each, one after the other (stride 1; distance component_line_distance(length)
// for the complex kinds, length and length/2+1 for the real ones), the layout in which FFTW runs
// fastest. A plan depends only on
// its kind, length, batch, line count, layout and whether it works in place, so
// each is made once, the first time it is asked for, and kept until the process ends; any number
// of convolution objects and threads share it. Plans are executed with FFTW's new-array execute
// functions on each thread's own line buffers, which must come from fftw_malloc (the alignment the
// plan was made for) and hold at least the plan's line.
//
// FFTW's planner is not thread-safe: every plan is made under fftw_planner_mutex(), and code
// elsewhere that calls the FFTW planner directly takes the same lock. A plan's use sets its planner
// flag (fftw_planner_flag): the convolutions' transforms, run many times in every evaluation, are
// planned with FFTW_PATIENT; the one transform of the narrower last block or slab of a
// convolution, run once per evaluation, with FFTW_MEASURE; the transforms of a kernel calculation,
// run once per initialisation, with FFTW_ESTIMATE. Patient planning takes up to a second for one
// large transform, more than it saves on a transform that carries a small share of the work. With
// the environment variable TAVIK_FFTW_PLANNER set to "estimate" every plan is FFTW_ESTIMATE.
// Plans are single-threaded: the convolution runs them from its own OpenMP threads.

#include <fftw3.h>

#include <cstddef>
#include <mutex>

#include "platform/FFTWPlanner.h"

enum class FFTLineKind {
    // real line of `length` points into length/2+1 complex values
    RealToComplex,
    // length/2+1 complex values into a real line of `length` points (destroys its input)
    ComplexToReal,
    // complex line, exponent sign -1
    ComplexForward,
    // complex line, exponent sign +1
    ComplexInverse
};

enum class FFTLineLayout {
    // the components of an entry side by side, lines one after the other
    Interleaved,
    // every component's line on its own, the lines one after the other
    ComponentLines
};

// The distance of neighbouring complex lines in the component-lines layout: the length rounded
// up to whole cache lines, moved off a multiple of 512 bytes, so that the lines of a block do not
// all fall into the same few cache sets (lines a power of two long would).
inline size_t component_line_distance(size_t length)
{
    size_t distance = (length + 3) / 4 * 4;
    if (distance % 32 == 0) distance += 4;
    return distance;
}

// What a plan is made for.
enum class FFTPlanUse {
    // transforms run many times in every evaluation (the convolutions' full blocks and slabs)
    Repeated,
    // a transform run once per evaluation (the narrower last block or slab of a convolution)
    OncePerEvaluation,
    // transforms run once per initialisation (the kernel calculations)
    OneOff
};

// The planner flag of plans of this use: FFTW_PATIENT for repeated transforms, FFTW_MEASURE for
// those run once per evaluation, FFTW_ESTIMATE for one-off transforms; FFTW_ESTIMATE for all with
// TAVIK_FFTW_PLANNER=estimate (read once).
unsigned fftw_planner_flag(FFTPlanUse use = FFTPlanUse::Repeated);

// The kept plan of this kind, length, batch, line count, layout and planner flag (of `use`), made
// now when it does not exist yet; in_place, and more than one line in the interleaved layout,
// only for the complex kinds. Out-of-place forward plans preserve their input, so the zero
// padding of an input line is never overwritten. Null when FFTW cannot make the plan (or the
// arguments are not a valid line). Not for use inside a parallel region's hot loop: the first
// request of a plan plans, under the lock.
fftw_plan fftw_line_plan(FFTLineKind kind, int length, int batch = 3, bool in_place = false, int lines = 1,
                         FFTLineLayout layout = FFTLineLayout::Interleaved, FFTPlanUse use = FFTPlanUse::Repeated);

// The kept one-off plan of one line of `batch` interleaved components (a kernel calculation's).
inline fftw_plan fftw_one_off_plan(FFTLineKind kind, int length, int batch = 3, bool in_place = false)
{
    return fftw_line_plan(kind, length, batch, in_place, 1, FFTLineLayout::Interleaved, FFTPlanUse::OneOff);
}

// The kept in-place plan of count_a*count_b complex lines of `length` entries, entry k of line
// (a, b) at k*stride + a*distance_a + b*distance_b (complex kinds only). Made now when it does not
// exist yet, with the planner flag of `use`; null when FFTW cannot make it.
fftw_plan fftw_strided_plan(FFTLineKind kind, int length, int stride, int count_a, int distance_a, int count_b,
                            int distance_b, FFTPlanUse use = FFTPlanUse::Repeated);

// Number of distinct plans kept (for tests: an unchanged size, or a sizing alone, plans nothing
// new).
size_t fftw_line_plans_kept();
