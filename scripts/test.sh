#!/usr/bin/env bash
# The whole test suite from a fresh clone: packages, build, format check, tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build="${CORVELLA_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVELLA_BENCH=ON
cmake --build "$build" -j"$(nproc)"
bash scripts/check-format.sh
# The single-node Slurm run (label slurm, opt-in with -DCORVELLA_SLURM_TEST=ON) is left out: it installs packages
# and starts daemons as root (scripts/slurm-local-test.sh).
xvfb-run -a -s "-screen 0 1920x1200x24" ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 900 -LE slurm
# The portable voice render (the scalar reference kernel alone, no SSE2 or AVX2 code): the engine tests and the
# golden render in a second build folder (ccache makes it a few seconds).
portable="${CORVELLA_PORTABLE_BUILD_DIR:-build-portable}"
cmake -S . -B "$portable" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVELLA_PORTABLE_VOICES=ON -DCORVELLA_BENCH=OFF
cmake --build "$portable" -j"$(nproc)" --target corvella_engine_tests corvella_golden_tests
"$portable/tests/engine/corvella_engine_tests" --gtest_brief=1
"$portable/tests/golden/corvella_golden_tests" --gtest_brief=1
# Reliability under AddressSanitizer + UBSan (clang): the parser, state, preset and reliability suites, then every
# fuzz target for a bounded time over its seed corpus. The whole suite under sanitizers: scripts/sanitize.sh asan.
CORVELLA_FUZZ_SECONDS="${CORVELLA_FUZZ_SECONDS:-20}" bash scripts/sanitize.sh quick
