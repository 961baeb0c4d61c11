#!/usr/bin/env bash
# Sanitizer builds, fuzzing and the long reliability runs. Each command configures its own build folder.
#
#   bash scripts/sanitize.sh asan            whole test suite under AddressSanitizer + UBSan (+ LeakSanitizer), gcc
#   bash scripts/sanitize.sh tsan            concurrency tests under ThreadSanitizer, 60 s each
#   bash scripts/sanitize.sh fuzz [RUNS]     every fuzz target for RUNS executions (default 10000000), clang
#   bash scripts/sanitize.sh fuzz-smoke [S]  every fuzz target for S seconds (default 20) over the seed corpus
#   bash scripts/sanitize.sh quick           what the test command runs: the clang ASan + UBSan build of the
#                                            parsers, state, presets and reliability suites, then fuzz-smoke
#   bash scripts/sanitize.sh soak [SECONDS]  the real-time soak for SECONDS of audio (default 600) and the host
#                                            suite with 1000 create/destroy cycles, plain build
#   bash scripts/sanitize.sh corpus          rewrites fuzz/corpus from the instrument's own writers
#
# Build folders: build-asan, build-tsan, build-fuzz, build-reliability (override with CORVELLA_*_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
jobs="${CORVELLA_JOBS:-$(nproc)}"
xvfb=(xvfb-run -a -s "-screen 0 1920x1200x24")

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

fuzzers=(wave sample_name chord_search tunings preset_file host_state midi)
fuzz_dir="${CORVELLA_FUZZ_DIR:-build-fuzz}"

configure_fuzz() {
  CC=clang CXX=clang++ cmake -S . -B "$fuzz_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVELLA_SANITIZE=address -DCORVELLA_FUZZ=ON -DCORVELLA_BENCH=OFF -DCORVELLA_WERROR=OFF
}

# run_fuzzers <libFuzzer limit option>: each target from its committed seeds, new inputs kept under the build folder.
run_fuzzers() {
  local limit="$1" status=0 passed=0 failed=0
  for name in "${fuzzers[@]}"; do
    local work="$fuzz_dir/fuzz-work/$name"
    mkdir -p "$work/corpus"
    echo "== corvella_fuzz_$name ($limit)"
    if (cd "$work" && "$root/$fuzz_dir/fuzz/corvella_fuzz_$name" "$limit" -print_final_stats=1 \
          -timeout=30 -rss_limit_mb=4096 corpus "$root/fuzz/corpus/corvella_fuzz_$name" > log.txt 2>&1); then
      grep -E 'number_of_executed_units|average_exec_per_sec' "$work/log.txt" | sed 's/^/   /'
      passed=$((passed + 1))
    else
      echo "   FINDING: see $work/log.txt and the crash-* file beside it"
      tail -n 40 "$work/log.txt"
      status=1
      failed=$((failed + 1))
    fi
  done
  echo "fuzz: $passed passed, $failed failed"
  return $status
}

case "${1:-}" in
  asan)
    dir="${CORVELLA_ASAN_DIR:-build-asan}"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVELLA_SANITIZE=address -DCORVELLA_BENCH=OFF
    cmake --build "$dir" -j"$jobs"
    "${xvfb[@]}" ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 3600
    ;;
  tsan)
    dir="${CORVELLA_TSAN_DIR:-build-tsan}"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVELLA_SANITIZE=thread -DCORVELLA_BENCH=OFF
    cmake --build "$dir" -j"$jobs" --target corvella_reliability_tests
    TSAN_OPTIONS="$TSAN_OPTIONS:suppressions=$root/tests/reliability/tsan.supp" \
      CORVELLA_CONCURRENCY_SECONDS="${CORVELLA_CONCURRENCY_SECONDS:-60}" \
      "$dir/tests/reliability/corvella_reliability_tests" --gtest_filter='ReliabilityConcurrency.*'
    ;;
  fuzz)
    configure_fuzz
    cmake --build "$fuzz_dir" -j"$jobs" --target corvella_fuzzers
    run_fuzzers "-runs=${2:-10000000}"
    ;;
  fuzz-smoke)
    configure_fuzz
    cmake --build "$fuzz_dir" -j"$jobs" --target corvella_fuzzers
    run_fuzzers "-max_total_time=${2:-20}"
    ;;
  quick)
    configure_fuzz
    cmake --build "$fuzz_dir" -j"$jobs" --target corvella_fuzzers corvella_reliability_tests corvella_harmony_tests \
      corvella_samples_tests corvella_presets_tests
    "${xvfb[@]}" ctest --test-dir "$fuzz_dir" --output-on-failure -j"$jobs" --timeout 1800 \
      -R '^(Reliability|Harmony|Samples|Presets)'
    run_fuzzers "-max_total_time=${CORVELLA_FUZZ_SECONDS:-20}"
    ;;
  soak)
    dir="${CORVELLA_RELIABILITY_DIR:-build-reliability}"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVELLA_BENCH=OFF
    cmake --build "$dir" -j"$jobs" --target corvella_reliability_tests
    CORVELLA_SOAK_SECONDS="${2:-600}" CORVELLA_HOST_CYCLES=1000 CORVELLA_EDITOR_CYCLES=200 \
      CORVELLA_DURABILITY_KILLS=200 "${xvfb[@]}" "$dir/tests/reliability/corvella_reliability_tests"
    ;;
  corpus)
    configure_fuzz
    cmake --build "$fuzz_dir" -j"$jobs" --target corvella_fuzz_corpus
    "$fuzz_dir/fuzz/corvella_fuzz_corpus" fuzz/corpus
    ;;
  *)
    sed -n '2,16p' "$0"
    exit 2
    ;;
esac
