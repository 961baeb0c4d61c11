#!/usr/bin/env bash
# clang-tidy over our own sources (never the JUCE modules), with the checks in .clang-tidy.
# Usage: bash scripts/tidy.sh [build folder]   (the build folder needs compile_commands.json)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${1:-${CORVELLA_BUILD_DIR:-build}}"
if [ ! -f "$build/compile_commands.json" ]; then
    echo "tidy: $build/compile_commands.json is missing; configure the build first" >&2
    exit 1
fi
runner="$(command -v run-clang-tidy || command -v run-clang-tidy-14 || true)"
if [ -z "$runner" ]; then
    echo "tidy: run-clang-tidy is not installed (Debian package clang-tidy)" >&2
    exit 1
fi
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
folders='(plugin|engine|samples|harmony|effects|presets|params|ui|tools|tests|bench|fuzz)'
"$runner" -p "$build" -quiet -j "$(nproc)" "^${root}/${folders}/" >"$log" 2>&1 || true
if grep -E "(warning|error): " "$log" | grep -v "^Error while processing" | sort -u; then
    echo "tidy: findings above" >&2
    exit 1
fi
echo "tidy: clean"
