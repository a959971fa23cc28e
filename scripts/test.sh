#!/usr/bin/env bash
# Set up, configure, build and run every test in four builds: the optimised build (all tests), the
# unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, the GPU tests under
# ThreadSanitizer, and where nvcc is found the GPU tests built with the cuda backend.
#
# The builds run one after another, each with every processor; the tests of a build run while the
# next one compiles (their output is printed when they end), so that no processor waits for the
# longest test of a phase. Each phase prints its time at its end, and a table of all of them
# closes the run.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
jobs="$(nproc)"
# compile jobs: one per processor, and at most one per 2 GB of memory (a unity unit of the
# sanitizer build takes up to 1.5 GB)
memory_gb=$(awk '/^MemTotal:/ { printf "%d", $2 / 1048576 }' /proc/meminfo)
build_jobs=$(( memory_gb / 2 < jobs ? memory_gb / 2 : jobs ))
[ "$build_jobs" -ge 1 ] || build_jobs=1
export TAVIK_FFTW_PLANNER=estimate
# Test programs run side by side: passive OpenMP waiting and a few threads each keep them from
# spinning against each other (tests that need a thread count set it themselves).
export OMP_WAIT_POLICY=passive OMP_NUM_THREADS=4
# the emulated GPU device's team of CPU threads in the test programs
export TAVIK_EMU_THREADS=4

logs="$here/build/logs"
rm -rf "$logs"
mkdir -p "$logs"
started=$(date +%s)
# cpu: the processor time (user + system, whole seconds) of this shell's finished children (read
# without a subshell, whose own children times would give)
cpu=0
read_cpu() {
  local shell_times children_user children_system
  times > "$logs/times.$BASHPID"
  { read -r shell_times; read -r children_user children_system; } < "$logs/times.$BASHPID"
  rm -f "$logs/times.$BASHPID"
  cpu=$(( $(to_seconds "$children_user") + $(to_seconds "$children_system") ))
}
# 1m2.345s -> 62
to_seconds() {
  local t=${1%s} m s
  m=${t%%m*}
  s=${t#*m}
  echo $(( m * 60 + ${s%%.*} ))
}
# phase NAME COMMAND...: runs the command and records its time, and the processor time it took
phase() {
  local name=$1 t0 t1 c0 c1 rc=0
  shift
  t0=$(date +%s)
  read_cpu
  c0=$cpu
  "$@" || rc=$?
  t1=$(date +%s)
  read_cpu
  c1=$cpu
  printf '%-16s %5d s  (from %4d s to %4d s, %6d s of processor time)%s\n' "$name" $((t1 - t0)) $((t0 - started)) \
    $((t1 - started)) $((c1 - c0)) "$([ $rc -eq 0 ] || echo "  FAILED ($rc)")" >> "$logs/times"
  echo "=== $name: $((t1 - t0)) s"
  return $rc
}
# in_background NAME COMMAND...: the phase in the background, its output kept for finish
pids=()
names=()
in_background() {
  local name=$1
  shift
  (phase "$name" "$@") > "$logs/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
}
# finish: waits for the background phases in the order they started, prints each one's output,
# then the table of times; fails when any phase failed
failed=0
finish() {
  local i
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed=1
    echo "=== output of ${names[$i]}"
    cat "$logs/${names[$i]}.log"
  done
  pids=()
  echo "=== phase times (run: $(($(date +%s) - started)) s on $jobs processors)"
  cat "$logs/times"
  if command -v ccache >/dev/null; then ccache --show-stats 2>/dev/null | grep -i -E 'hits|misses' || true; fi
}
# a failed build still waits for the tests already running, and shows them
trap 'rc=$?; [ ${#pids[@]} -eq 0 ] || finish; exit $rc' EXIT

# The compiler cache, outside the clone (ccache's own folder unless CCACHE_DIR says another), so
# that a later run on this machine, in a clone in any folder, compiles only what changed: paths
# under the clone are hashed relative to it, and the build folder is not hashed.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
  # the objects of the four builds, compressed
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-16G}"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_CUDA_COMPILER_LAUNCHER=ccache)
  ccache --zero-stats >/dev/null
fi
# build_tree FOLDER TARGET OPTIONS...: configures and builds one tree. Line tables are all the
# debug information a test failure needs; full debug information would double the compile time.
build_tree() {
  local folder=$1 target=$2
  shift 2
  cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_DEBUG_INFO=-g1 "${launcher[@]}" "$@" || return 1
  cmake --build "$folder" -j "$build_jobs" --target "$target"
}
# The window tests draw with Mesa's llvmpipe on an X server of their own: each ctest run goes
# under one Xvfb (the other tests do not look at it; the window tests fail without it). The runs
# that may overlap start their search for a free display at different numbers.
xvfb() {
  local first=$1
  shift
  xvfb-run -n "$first" -a -s "-screen 0 1280x800x24" "$@"
}

# The GPU layer under ThreadSanitizer first, since its tests take longest: only the layers and
# test programs of label "gpu". The OpenMP runtime is not instrumented, so it runs one thread;
# the emulated device a team of 4.
# The test programs' own code (assertions, set-up) compiles at -O0 there; the layers and their
# kernels keep the build's -O1.
phase "tsan build" build_tree build/tsan tavik_gpu_tests -DTAVIK_TSAN=ON -DTAVIK_BENCH=OFF -DTAVIK_LONG_TESTS=OFF -DTAVIK_EXAMPLES=OFF \
  -DTAVIK_TEST_OPTIMIZE=-O0
# Left out under ThreadSanitizer (they run in the two other builds): tests of the host's logic
# that repeat a change, a fault or a run many times (each allocation failed in turn, each reader
# under each fault, each launch of a step faulted, resizes, runs stopped and run again, a step
# length typed after every row of the runs of six methods, a barrier solved at one tolerance after
# another, films run to their end and changed again), and the longest physics comparisons, whose
# kernels the shorter tests of the same twins run under the race checks too. Each took a minute or
# more there.
tsan_left_out='^(ConfigChangeMemory\.EachFailedAllocation|DeviceMemoryResize\.AFailedPlanAllocation|ResizeOnGpu\.|GpuReaderFault\.|HeatGpu\.JouleHeatOfFineElectricCells|GpuStepRoundTrips\.HeatStepsAndTransportSolves|StepsThatStayRight\.(AFirstTrial|ABMStartUpStepIsJudged)|GpuDeviceFault\.(AFaultInTheStepThatJudgesAHeldTrial|AFaultInALaterStepLeavesTheHandedBackState)|HeatClock\.(UniformJouleHeating|StoppedRuns)|RestStateRow\.|StepSetInRun\.|LoadGivesBack\.(TheEquationWithOrWithoutTheSpinAccumulation|TheSpinAccumulationRunGoesOn)|ElectrodeCurrents\.ACurrentTheSolveDoesNotCarryIsNotAnswered|GpuEndedScheduleState\.(ADriveSetAfterTheEndMovesTheFilmAgain|AFileWithAnAtomisticMeshLoadedAtTheEndTakesNoStep))'
tsan_tests() {
  OMP_NUM_THREADS=1 TAVIK_EMU_THREADS=4 TSAN_OPTIONS=halt_on_error=1 \
    ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L gpu -E "$tsan_left_out"
}
in_background "tsan tests" tsan_tests

# The optimised build with the benchmarks, the examples and the long physics runs: second, so
# that its long runs (minutes on the emulated device) go on while the sanitizer build compiles.
# The layers are optimised as the program is; the test programs, the benchmarks and the examples
# around them at -O1, which compiles them in 60 % of the time (the benchmarks are only built here).
phase "build" build_tree build/test all -DTAVIK_BENCH=ON -DTAVIK_TEST_OPTIMIZE=-O1
in_background "tests" xvfb 130 ctest --test-dir build/test --output-on-failure -j "$jobs"

# The sanitizer build leaves out the long physics runs, the benchmarks and the examples. It is
# compiled at -O0: half the compile time of -O1, and its tests, slower, run while the cuda build
# compiles.
phase "sanitizer build" build_tree build/sanitize all -DTAVIK_SANITIZE=ON -DTAVIK_SANITIZE_OPTIMIZE=-O0 -DTAVIK_BENCH=OFF -DTAVIK_LONG_TESTS=OFF -DTAVIK_EXAMPLES=OFF
# Standard problems (label "long") run once, in the optimised build below (and are not built here).
# Leaks are reported, except those that Mesa, SDL and fontconfig keep for the process's lifetime.
# The two device runs that compare minutes of physics with the CPU (a relaxation, and the saved rows
# of four runs) are left to the optimised build, as under ThreadSanitizer: they take two minutes
# each here, and the shorter tests of the same twins run under the address checks. So is the
# table of meshes in contact heated and cooled to their steady state (over a minute here), whose
# contact steps the device heat tests run on the CPU beside the device under these checks.
sanitizer_left_out='^(DemagGpu\.AFilmRelaxesAsOnTheCpu|GpuSavedRows\.MethodsJudgingAtTheNextStepRecordOnlyAcceptedSteps|HeatTest\.UniformSourceHeatsMeshesInContactAsOneMesh)$'
sanitizer_tests() {
  local rc=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$here/scripts/window-leaks.supp:print_suppressions=0" \
    xvfb 110 ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -LE "long|media" -E "$sanitizer_left_out" || rc=1
  # The window tests without the leak check at exit: with Mesa's drawing threads still alive, the
  # leak checker's own thread tracer crashes now and then (a fault of the checker, not a leak).
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    xvfb 110 ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -L media || rc=1
  return $rc
}
in_background "sanitizer tests" sanitizer_tests

# Where CMake finds a CUDA compiler: the cuda backend compiles and links the GPU layer and its
# test programs with every nvcc warning an error (the tests skip without a device). Its host code
# is not optimised and has no debug information: the build proves that everything compiles and
# links (ptxas optimises the device code, so its register and spill checks stand).
if cmake -S cmake/cuda_probe -B build/cuda/probe >/dev/null 2>&1; then
  phase "cuda build" build_tree build/cuda tavik_gpu_tests -DTAVIK_GPU=cuda -DTAVIK_BENCH=OFF -DTAVIK_LONG_TESTS=OFF -DTAVIK_EXAMPLES=OFF \
    -DTAVIK_OPTIMIZE=-O0 -DTAVIK_DEBUG_INFO=
  phase "cuda tests" ctest --test-dir build/cuda --output-on-failure -j "$jobs" -L gpu
fi

finish
exit $failed
