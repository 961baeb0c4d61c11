#!/usr/bin/env bash
# From a fresh clone to a rendered guitar performance: installs the packages, builds the
# instrument and its tools, creates the default sample set when it is missing, installs the
# VST3, LV2 and Standalone versions for this user, renders the demo piece through the
# installed VST3 and prints where the WAV and its picture are.
#
# Re-running does only what is missing: the build is incremental, the sample set is kept,
# unchanged plug-ins are not copied again and the demo is rendered again only when the
# piece, the plug-in or the renderer changed.
#
# "scripts/demo.sh install" runs only the install step over an existing build.
#
# Environment: CORVELLA_BUILD_DIR (default "build"), CORVELLA_INSTALL_PREFIX (default $HOME),
# CORVELLA_SAMPLES_DIR (default: the "Samples" folder beside the build folder).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="${CORVELLA_BUILD_DIR:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
prefix="${CORVELLA_INSTALL_PREFIX:-$HOME}"
samples="${CORVELLA_SAMPLES_DIR:-$root/Samples}"
case "$samples" in /*) ;; *) samples="$root/$samples" ;; esac
product="Kalvo Corvella"

now() { date +%s.%N; }
declare -a phase_names=() phase_times=()
phase() { # phase <name> <command...>
    local name="$1" start
    shift
    start=$(now)
    echo "== $name"
    "$@"
    phase_names+=("$name")
    phase_times+=("$(awk -v a="$(now)" -v b="$start" 'BEGIN { printf "%.1f", a - b }')")
}

samples_complete() { # both guitar folders with their full file counts
    local n s
    n=$(find "$samples/meta-nylon-guitar" -maxdepth 1 -type f -name '*.wav' 2>/dev/null | wc -l)
    s=$(find "$samples/meta-steel-guitar" -maxdepth 1 -type f -name '*.wav' 2>/dev/null | wc -l)
    [ "$n" -eq 348 ] && [ "$s" -eq 375 ]
}

packages() {
    bash scripts/setup.sh
}

build_all() {
    if [ ! -f "$build/CMakeCache.txt" ]; then
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
    fi
    cmake --build "$build" -j"$(nproc)" --target \
        KalvoCorvella_VST3 KalvoCorvella_LV2 KalvoCorvella_Standalone \
        corvella_render corvella_demo_midi corvella-samplegen
}

sample_set() {
    if samples_complete; then
        echo "sample set present: $samples"
        return
    fi
    if [ "$samples" = "$root/Samples" ]; then
        CORVELLA_BUILD_DIR="$build" bash scripts/make-samples.sh
    else
        "$build/tools/samplegen/corvella-samplegen" --out "$samples"
    fi
    samples_complete || { echo "demo: the sample set at $samples is incomplete" >&2; exit 1; }
}

# install_tree <built folder> <installed folder> <link inside the installed folder>
# Copies the built folder when it differs from the installed one (the samples link aside),
# through a temporary folder renamed into place, and points the link at the one sample set.
install_tree() {
    local src="$1" dest="$2" link="$3"
    if [ -d "$dest" ] && diff -rq --no-dereference -x Samples -x Resources "$src" "$dest" >/dev/null 2>&1 \
        && [ "$(readlink "$dest/$link" 2>/dev/null)" = "$samples" ]; then
        echo "up to date: $dest"
        return
    fi
    mkdir -p "$(dirname "$dest")"
    local tmp="$dest.installing"
    rm -rf "$tmp"
    cp -r "$src" "$tmp"
    mkdir -p "$(dirname "$tmp/$link")"
    ln -sfn "$samples" "$tmp/$link"
    rm -rf "$dest"
    mv "$tmp" "$dest"
    echo "installed: $dest"
}

install_all() {
    # The plug-in formats lie in a folder named after the build type the build folder was made with.
    local config
    config=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
    local artefacts="$build/plugin/KalvoCorvella_artefacts/${config:-Release}"
    install_tree "$artefacts/VST3/$product.vst3" "$prefix/.vst3/$product.vst3" "Contents/Resources/Samples"
    install_tree "$artefacts/LV2/$product.lv2" "$prefix/.lv2/$product.lv2" "Samples"

    # The Standalone app keeps its samples beside its own file; a launcher puts it on PATH.
    local app="$prefix/.local/lib/kalvo-corvella"
    mkdir -p "$app.build"
    cp "$artefacts/Standalone/$product" "$app.build/$product"
    install_tree "$app.build" "$app" "Samples"
    rm -rf "$app.build"

    mkdir -p "$prefix/.local/bin" "$prefix/.local/share/applications"
    local launcher="$prefix/.local/bin/kalvo-corvella"
    printf '#!/bin/sh\nexec "%s/%s" "$@"\n' "$app" "$product" >"$launcher.tmp"
    chmod +x "$launcher.tmp"
    replace_if_changed "$launcher.tmp" "$launcher"

    local desktop="$prefix/.local/share/applications/kalvo-corvella.desktop"
    cat >"$desktop.tmp" <<EOF
[Desktop Entry]
Type=Application
Name=$product
GenericName=Sampled acoustic guitar
Comment=Nylon and steel acoustic guitars played from MIDI: notes, strummed and picked chords
Exec="$app/$product"
Icon=audio-x-generic
Terminal=false
Categories=AudioVideo;Audio;Music;
Keywords=guitar;instrument;sampler;MIDI;
EOF
    replace_if_changed "$desktop.tmp" "$desktop"
}

# replace_if_changed <new file> <installed file>
replace_if_changed() {
    if cmp -s "$1" "$2"; then
        rm -f "$1"
        echo "up to date: $2"
    else
        mv "$1" "$2"
        echo "installed: $2"
    fi
}

render_demo() {
    local out="$build/demo" wav="$build/demo/corvella-demo.wav" png="$build/demo/corvella-demo.png"
    local plugin="$prefix/.vst3/$product.vst3"
    mkdir -p "$out"
    if [ -f "$wav" ] && [ -f "$png" ] && [ "$wav" -nt tools/demo/demo.mid ] && [ "$wav" -nt scripts/demo.sh ] \
        && [ "$wav" -nt "$plugin/Contents/x86_64-linux/$product.so" ] && [ "$wav" -nt "$build/tools/render/corvella-render" ]; then
        echo "demo already rendered"
    else
        "$build/tools/render/corvella-render" --plugin "$plugin" --trim -o "$wav" tools/demo/demo.mid
    fi
    demo_wav="$wav"
    demo_png="$png"
}

if [ "${1:-}" = "install" ]; then
    install_all
    exit 0
elif [ $# -gt 0 ]; then
    echo "usage: scripts/demo.sh [install]" >&2
    exit 2
fi

phase "packages" packages
phase "build" build_all
phase "sample set" sample_set
phase "install" install_all
phase "render" render_demo

echo
for i in "${!phase_names[@]}"; do
    printf '%-12s %8.1f s\n' "${phase_names[$i]}" "${phase_times[$i]}"
done
echo
echo "Demo WAV:     $demo_wav"
echo "Its picture:  $demo_png"
echo "Installed:    $prefix/.vst3/$product.vst3, $prefix/.lv2/$product.lv2, $prefix/.local/bin/kalvo-corvella"
