#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need.
# Idempotent and non-interactive; does nothing when everything is present.
#
# It never removes a package. The JACK development files and server are chosen to match the JACK
# already installed (JACK 2 keeps JACK 2, JACK 1 keeps JACK 1; JACK 2 on a machine with neither), and
# apt is asked to refuse any removal: when the request cannot be met without removing something, the
# setup stops and names what apt would have removed.
#
# The tab importer (tools/tabimport) runs on Node with one npm package pinned by its lock file, installed
# with "npm ci" once per change of the lock file. Node and npm come from Debian only when no node is
# installed at all: a node installed from elsewhere (usually newer, with its own npm) is kept.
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
  python3 python3-mir-eval
  parallel
)

# Node from Debian only where there is none: Debian's npm next to another node would replace it.
if ! command -v node >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi
tabimport="$(cd "$(dirname "$0")/.." && pwd)/tools/tabimport"

# install_tab_package: the importer's npm package from its lock file, unless that exact lock file is
# what was installed last (its copy in node_modules says so), so a second run changes nothing.
install_tab_package() {
  local stamp="$tabimport/node_modules/.corvella-lock"
  if [ -f "$stamp" ] && cmp -s "$tabimport/package-lock.json" "$stamp"; then
    echo "setup: tab importer package present"
    return 0
  fi
  if ! command -v npm >/dev/null 2>&1; then
    echo "setup: node is installed without npm; install the npm that belongs to that node" >&2
    exit 1
  fi
  echo "setup: installing the tab importer package (npm ci in tools/tabimport)"
  (cd "$tabimport" && npm ci --no-audit --no-fund --prefer-offline --loglevel=error)
  cp "$tabimport/package-lock.json" "$stamp"
}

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
  if [ -f "$tabimport/node_modules/.corvella-lock" ] && cmp -s "$tabimport/package-lock.json" "$tabimport/node_modules/.corvella-lock"; then
    echo "setup: dry run: the tab importer package is present"
  else
    echo "setup: dry run: npm ci would install the tab importer package"
  fi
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
  install_tab_package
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
install_tab_package
