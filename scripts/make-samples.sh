#!/usr/bin/env bash
# Creates the default sample set (modelled strings calibrated on the sound font's guitars) in
# ./Samples (beside the build folders, where the instrument's development search finds it) unless
# a complete set is already there. --force rebuilds it.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${CORVELLA_BUILD_DIR:-build}"
force=0
[ "${1:-}" = "--force" ] && force=1

count() { find "Samples/$1" -maxdepth 1 -type f -name '*.wav' 2>/dev/null | wc -l; }
if [ "$force" -eq 0 ] && [ "$(count meta-nylon-guitar)" -eq 348 ] && [ "$(count meta-steel-guitar)" -eq 375 ]; then
  echo "samples: Samples already holds the complete set"
  exit 0
fi

[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target corvella-samplegen
"$build/tools/samplegen/corvella-samplegen" --out Samples
