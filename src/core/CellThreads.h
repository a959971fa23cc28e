#pragma once

// How many threads the program computes with, and how many of them a loop over cells takes.
//
// A parallel region costs the wake-up of every thread of the team, and with passive waiting on a
// loaded machine each sleeping thread must first be scheduled again: on a machine busy with
// other jobs a region can cost a hundred microseconds and more, far more than a small loop's
// work. So a loop of fewer than 2 CELLS_PER_THREAD cells runs on the calling thread (a team of
// one wakes nobody), and every other loop takes the whole team (omp_get_max_threads):
//
//   #pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
//
// Never a team of some threads only: the runtime parks the threads a smaller team leaves out, and
// waking them for the next whole-team region (the demag transforms of the same mesh, say) costs
// more than the smaller team saved. A field evaluation of a 10^4-cell film on 8 threads, whose
// applied-field and exchange loops took 4 threads and its transforms 8, took twice as long as with
// 8 everywhere. The team size depends on the cell count and the team in force only, so a loop
// over the same cells runs with the same team every time, and a reduction whose partial sums are
// combined in a fixed order (ThreadReduction) gives the same result bit for bit.

#include <omp.h>
#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <string>

// A loop of fewer than twice this many cells stays on the calling thread. Measured on a machine
// shared with other jobs (passive waiting): a region of 2 threads costs 15 to 20 us more than the
// calling thread alone, one of 15 threads 45 to 100 us, while a field-evaluation stencil takes
// about 10 ns a cell; a second thread pays for its wake-up from about 2000 cells on. Measured
// again on 4 idle cores with the short spin of ThreadWaiting.h (films of 2.5 nm cells with demag
// and exchange, RKF45 steps): 4 threads took longer than 1 up to 2048 cells (0.86 against 0.26 ms
// a step at 512 cells, 1.08 against 1.02 ms at 2048) and less from 4096 cells on (1.6 against
// 2.8 ms). The demag convolution of a mesh counts the mesh's cells too (ConvolutionData), so a
// mesh below the limit starts no team anywhere in its step.
inline constexpr long long CELLS_PER_THREAD = 2048;

// The team size of a loop over the given number of cells: 1 below 2 CELLS_PER_THREAD, else
// omp_get_max_threads().
inline int cell_loop_threads(long long cells)
{
    if (cells < 2 * CELLS_PER_THREAD) return 1;
    return omp_get_max_threads();
}

// The processors this process may run on: the count of its affinity mask (which batch
// schedulers and taskset set), at least 1; the OpenMP runtime's processor count when the mask
// cannot be read.
inline int affinity_processor_count()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof(mask), &mask) == 0) {
        const int count = CPU_COUNT(&mask);
        if (count > 0) return count;
    }
    const int procs = omp_get_num_procs();
    return procs > 0 ? procs : 1;
}

// The thread count of OMP_NUM_THREADS (its first entry, "4" of "4,2"); 0 when it is not set or
// not a positive number.
inline int omp_num_threads_variable()
{
    const char* text = std::getenv("OMP_NUM_THREADS");
    if (!text) return 0;
    const std::string value(text);
    const size_t end = value.find(',');
    const std::string first = value.substr(0, end);
    if (first.empty() || first.find_first_not_of(" 0123456789") != std::string::npos) return 0;
    errno = 0;
    char* stop = nullptr;
    const long count = std::strtol(first.c_str(), &stop, 10);
    if (errno != 0 || count <= 0 || count > 1 << 16) return 0;
    return static_cast<int>(count);
}

// The thread count that "all threads" means, the one bound of a run's team: the processors of
// the affinity mask, or OMP_NUM_THREADS when it is set to fewer. A team never has more threads
// than processors to run them on (a following team stops at the processors it finds free, and a
// larger fixed team would only wait for its threads that have no processor), so a larger
// OMP_NUM_THREADS does not raise it.
inline int default_thread_count()
{
    const int processors = affinity_processor_count(), variable = omp_num_threads_variable();
    return variable > 0 && variable < processors ? variable : processors;
}

// What sets that bound, for the messages that name it: "4 processors" or "OMP_NUM_THREADS 3".
inline std::string thread_count_bound_text()
{
    const int processors = affinity_processor_count(), bound = default_thread_count();
    if (bound < processors) return "OMP_NUM_THREADS " + std::to_string(bound);
    return std::to_string(processors) + (processors == 1 ? " processor" : " processors");
}
