#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need.
# Idempotent and non-interactive; does nothing when everything is present.
#
# It never removes a package. The JACK development files and server are chosen to match the JACK
# already installed (JACK 2 keeps JACK 2, JACK 1 keeps JACK 1; JACK 2 on a machine with neither), and
# apt is asked to refuse any removal: when the request cannot be met without removing something, the
# setup stops and names what apt would have removed.
#
# "scripts/setup.sh --dry-run" asks apt to simulate installing the whole list (apt-get -s, no root
# needed, nothing changes) and prints the plan; it fails the same way when apt would remove anything.
set -euo pipefail

dry_run=0
case "${1:-}" in
  "") ;;
  --dry-run) dry_run=1 ;;
  *) echo "usage: scripts/setup.sh [--dry-run]" >&2; exit 2 ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# JACK 1 (libjack0) and JACK 2 (libjack-jackd2-0) exclude each other: stay with the one present.
if installed libjack-jackd2-0 || installed jackd2 || installed libjack-jackd2-dev; then
  jack=(libjack-jackd2-dev jackd2)
elif installed libjack0 || installed jackd1 || installed libjack-dev; then
  jack=(libjack-dev jackd1)
else
  jack=(libjack-jackd2-dev jackd2)
fi

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  libgtest-dev libgmock-dev libbenchmark-dev
  juce-modules-source juce-modules-source-data
  libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
  libasound2-dev libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  "${jack[@]}"
  fluid-soundfont-gm libfluidsynth-dev
  fonts-open-sans
  xvfb xauth imagemagick
  lilv-utils liblilv-dev
  clang clang-format libclang-rt-14-dev
  python3
  parallel
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# refuse_removals <apt-get -s output>: stops when apt's plan removes anything.
refuse_removals() {
  local removed
  removed=$(printf '%s\n' "$1" | sed -n 's/^Remv \([^ ]*\).*/\1/p' | tr '\n' ' ')
  if [ -n "$removed" ]; then
    echo "setup: apt would remove: $removed" >&2
    echo "setup: nothing was installed; install the packages by hand, choosing versions that keep these" >&2
    exit 1
  fi
}

if [ $dry_run -eq 1 ]; then
  echo "setup: JACK packages chosen: ${jack[*]}"
  plan=$(apt-get -s install --no-install-recommends --no-remove "${packages[@]}" 2>&1) || {
    printf '%s\n' "$plan" >&2
    echo "setup: apt cannot install the list without removing packages" >&2
    exit 1
  }
  printf '%s\n' "$plan" | grep -E '^(Inst|Remv) ' || true
  refuse_removals "$plan"
  echo "setup: dry run: nothing would be removed"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! installed "$p"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
plan=$(apt-get -s install --no-install-recommends --no-remove "${missing[@]}" 2>&1) || {
  printf '%s\n' "$plan" >&2
  echo "setup: apt cannot install ${missing[*]} without removing packages; nothing was changed" >&2
  exit 1
}
refuse_removals "$plan"
$SUDO apt-get install -y -qq --no-install-recommends --no-remove "${missing[@]}"
