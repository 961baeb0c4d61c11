#!/usr/bin/env bash
# The main job: packages, build, install the plug-in.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build="${CORVELLA_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$(nproc)" --target KalvoCorvella_VST3 KalvoCorvella_Standalone
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Kalvo Corvella.vst3"
cp -r "$build/plugin/KalvoCorvella_artefacts/Release/VST3/Kalvo Corvella.vst3" "$HOME/.vst3/"
echo "Installed: $HOME/.vst3/Kalvo Corvella.vst3"
