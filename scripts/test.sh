#!/usr/bin/env bash
# The whole test suite from a fresh clone: packages, build, format check, tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build="${CORVELLA_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVELLA_BENCH=ON
cmake --build "$build" -j"$(nproc)"
bash scripts/check-format.sh
xvfb-run -a -s "-screen 0 1920x1200x24" ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 900
# Reliability under AddressSanitizer + UBSan (clang): the parser, state, preset and reliability suites, then every
# fuzz target for a bounded time over its seed corpus. The whole suite under sanitizers: scripts/sanitize.sh asan.
CORVELLA_FUZZ_SECONDS="${CORVELLA_FUZZ_SECONDS:-20}" bash scripts/sanitize.sh quick
