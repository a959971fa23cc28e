#pragma once

// The process-wide store of FFTW line plans.
//
// Every transform of the convolution framework (and of the kernel calculations) is a
// one-dimensional FFTW transform of one line of `batch` interleaved components (stride batch,
// distance 1), or of a block of `lines` such lines one after the other (line distance
// length*batch; complex kinds only). A plan depends only on its kind, length, batch, line count and
// whether it works in place, so
// each is made once, the first time it is asked for, and kept until the process ends; any number
// of convolution objects and threads share it. Plans are executed with FFTW's new-array execute
// functions on each thread's own line buffers, which must come from fftw_malloc (the alignment the
// plan was made for) and hold at least the plan's line.
//
// FFTW's planner is not thread-safe: every plan is made under fftw_planner_mutex(), and code
// elsewhere that calls the FFTW planner directly takes the same lock. The planner flag is
// FFTW_PATIENT, or FFTW_ESTIMATE when the environment variable TAVIK_FFTW_PLANNER is "estimate".
// Plans are single-threaded: the convolution runs them from its own OpenMP threads.

#include <fftw3.h>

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

// The planner flag in force for this process: FFTW_PATIENT, or FFTW_ESTIMATE with
// TAVIK_FFTW_PLANNER=estimate (read once).
unsigned fftw_planner_flag();

// The kept plan of this kind, length, batch and line count, made now when it does not exist yet;
// in_place and more than one line only for the complex kinds. Out-of-place forward plans preserve their input, so the zero
// padding of an input line is never overwritten. Null when FFTW cannot make the plan (or the
// arguments are not a valid line). Not for use inside a parallel region's hot loop: the first
// request of a plan plans, under the lock.
fftw_plan fftw_line_plan(FFTLineKind kind, int length, int batch = 3, bool in_place = false, int lines = 1);

// Number of distinct plans kept (for tests: an unchanged size plans nothing new).
size_t fftw_line_plans_kept();
