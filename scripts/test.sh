#!/usr/bin/env bash
# Set up, configure, build and run every test; then the unit tests again with the sanitizers.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
jobs="$(nproc)"
export TAVIK_FFTW_PLANNER=estimate
# Test programs run side by side: passive OpenMP waiting and a few threads each keep them from
# spinning against each other (tests that need a thread count set it themselves).
export OMP_WAIT_POLICY=passive OMP_NUM_THREADS=4
# the emulated GPU device's team of CPU threads in the test programs
export TAVIK_EMU_THREADS=4

# Line tables are all the debug information a test failure needs; full debug information would
# double the compile time and make every test program several times larger.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_BENCH=ON -DTAVIK_DEBUG_INFO=-g1
cmake --build build/test -j "$jobs"
# The window tests draw with Mesa's llvmpipe on an X server of their own: every ctest run goes
# under one Xvfb (the other tests do not look at it; the window tests fail without it).
xvfb=(xvfb-run -a -s "-screen 0 1280x800x24")
"${xvfb[@]}" ctest --test-dir build/test --output-on-failure -j "$jobs"

# The sanitizer build (at -O1) leaves out the long physics runs, the benchmarks and the examples.
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_SANITIZE=ON -DTAVIK_BENCH=OFF \
  -DTAVIK_LONG_TESTS=OFF -DTAVIK_EXAMPLES=OFF -DTAVIK_DEBUG_INFO=-g1
cmake --build build/sanitize -j "$jobs"
# Standard problems (label "long") run once, in the optimised build above (and are not built here).
# Leaks are reported, except those that Mesa, SDL and fontconfig keep for the process's lifetime.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$here/scripts/window-leaks.supp:print_suppressions=0" \
  "${xvfb[@]}" ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -LE "long|media"
# The window tests without the leak check at exit: with Mesa's drawing threads still alive, the
# leak checker's own thread tracer crashes now and then (a fault of the checker, not a leak).
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "${xvfb[@]}" ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -L media

# The GPU layer under ThreadSanitizer: only the layers and test programs of label "gpu". The
# OpenMP runtime is not instrumented, so it runs one thread; the emulated device a team of 4.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_TSAN=ON -DTAVIK_BENCH=OFF \
  -DTAVIK_LONG_TESTS=OFF -DTAVIK_EXAMPLES=OFF -DTAVIK_DEBUG_INFO=-g1
cmake --build build/tsan -j "$jobs" --target tavik_gpu_tests
OMP_NUM_THREADS=1 TAVIK_EMU_THREADS=4 TSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L gpu

# Where CMake finds a CUDA compiler: the cuda backend compiles and links the GPU layer and its
# test programs with every nvcc warning an error (the tests skip without a device).
if cmake -S cmake/cuda_probe -B build/cuda/probe >/dev/null 2>&1; then
  cmake -S . -B build/cuda -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_GPU=cuda -DTAVIK_BENCH=OFF \
    -DTAVIK_LONG_TESTS=OFF -DTAVIK_EXAMPLES=OFF -DTAVIK_DEBUG_INFO=-g1
  cmake --build build/cuda -j "$jobs" --target tavik_gpu_tests
  ctest --test-dir build/cuda --output-on-failure -j "$jobs" -L gpu
fi
