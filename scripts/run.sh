#!/usr/bin/env bash
# Set up, build the program when needed (Release, build/release) and run it on the first example:
# the default mesh relaxes, <M> and mxh are printed, the simulation is saved. On a terminal the
# program then reads typed commands (Ctrl+D ends it). Arguments given go to the program instead
# of the example.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
bash scripts/setup.sh
build=build/release
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVIK_TESTS=OFF -DTAVIK_BENCH=OFF
fi
cmake --build "$build" --target tavik
if [ $# -gt 0 ]; then
  exec "$build/tavik" "$@"
fi
exec "$build/tavik" --commands examples/first_relax.txt
