#!/usr/bin/env bash
# scripts/setup.sh against this machine's apt (simulated, nothing changes) and against a stand-in
# dpkg/apt that reports a chosen set of installed packages and records what it was asked.
set -uo pipefail
setup="$1/scripts/setup.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# 1. The real apt, simulated: the whole list installs without removing anything.
if out=$(bash "$setup" --dry-run 2>&1); then
  grep -q '^Remv ' <<<"$out" && fail "dry run plans a removal: $(grep '^Remv ' <<<"$out")"
  if dpkg-query -W -f='${Status}' libjack-jackd2-0 2>/dev/null | grep -q "install ok installed"; then
    grep -q 'chosen: libjack-jackd2-dev jackd2' <<<"$out" || fail "JACK 2 is installed but the dry run chose: $out"
  elif dpkg-query -W -f='${Status}' libjack0 2>/dev/null | grep -q "install ok installed"; then
    grep -q 'chosen: libjack-dev jackd1' <<<"$out" || fail "JACK 1 is installed but the dry run chose: $out"
  fi
else
  fail "dry run failed on this machine: $out"
fi

# 2. Stand-ins. fake/installed lists the packages dpkg reports; fake/removes, when present, is what the
# simulated install would remove; every apt-get call is appended to fake/calls.
mkdir -p "$work/bin"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
pkg="${!#}"
if grep -qx "$pkg" "$FAKE/installed"; then echo "install ok installed"; else exit 1; fi
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$FAKE/calls"
if [ "$1" = "-s" ] && [ -f "$FAKE/removes" ]; then
  while read -r p; do echo "Remv $p [1.0]"; done <"$FAKE/removes"
fi
exit 0
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

# run_case <name> <installed packages> <removals apt plans> <mode> <expected dev package> <expected rc>
run_case() {
  local name="$1" inst="$2" removes="$3" mode="$4" dev="$5" rc_expected="$6"
  local fake="$work/$name"
  mkdir -p "$fake"
  tr ' ' '\n' <<<"$inst" >"$fake/installed"
  [ -n "$removes" ] && tr ' ' '\n' <<<"$removes" >"$fake/removes"
  local out rc
  out=$(FAKE="$fake" PATH="$work/bin:$PATH" bash "$setup" $mode 2>&1)
  rc=$?
  [ "$rc" -eq "$rc_expected" ] || fail "$name: exit $rc, expected $rc_expected: $out"
  grep -v -- '--no-remove' "$fake/calls" | grep -q install && fail "$name: apt-get install without --no-remove"
  grep -q -- " $dev " "$fake/calls" || fail "$name: $dev not asked for: $(cat "$fake/calls")"
  if [ "$dev" = libjack-jackd2-dev ] && grep -q -- ' libjack-dev ' "$fake/calls"; then
    fail "$name: asked for JACK 1's libjack-dev next to JACK 2"
  fi
  if [ -n "$removes" ]; then
    grep -v '^-s ' "$fake/calls" | grep -q install && fail "$name: installed although apt planned removals"
    grep -q "would remove: $removes" <<<"$out" || fail "$name: the removal is not named: $out"
  fi
}

# name               installed                          apt plans to remove  mode        dev package         rc
run_case jack2        "jackd2 libjack-jackd2-0"          ""                   ""          libjack-jackd2-dev  0
run_case jack2_dry    "jackd2 libjack-jackd2-0"          ""                   --dry-run   libjack-jackd2-dev  0
run_case jack1        "libjack0"                         ""                   ""          libjack-dev         0
run_case no_jack      ""                                 ""                   ""          libjack-jackd2-dev  0
run_case removal      "jackd2 libjack-jackd2-0"          "jackd2"             ""          libjack-jackd2-dev  1
run_case removal_dry  "jackd2 libjack-jackd2-0"          "jackd2"             --dry-run   libjack-jackd2-dev  1

# 3. Node for the tab importer: asked of apt (with npm, never removing anything) only where no node is
# installed; a node from elsewhere is kept and nothing of Node's is asked for.
grep -qE ' (nodejs|npm) ' "$work/jack2/calls" && fail "node is installed, yet apt was asked for Node: $(cat "$work/jack2/calls")"
mkdir -p "$work/nonode"
for dir in /usr/local/bin /usr/bin /bin; do
  for tool in "$dir"/*; do
    name=$(basename "$tool")
    case "$name" in node | nodejs | npm | npx | corepack) continue ;; esac
    [ -e "$work/nonode/$name" ] || ln -s "$tool" "$work/nonode/$name"
  done
done
fake="$work/no_node"
mkdir -p "$fake"
printf 'jackd2\nlibjack-jackd2-0\n' >"$fake/installed"
out=$(FAKE="$fake" PATH="$work/bin:$work/nonode" bash "$setup" 2>&1) || fail "no_node: setup failed: $out"
grep -v -- '--no-remove' "$fake/calls" | grep -q install && fail "no_node: apt-get install without --no-remove"
grep -E '^install ' "$fake/calls" | grep -q ' nodejs npm' || fail "no_node: nodejs and npm not asked for: $(cat "$fake/calls")"

[ $failures -eq 0 ] && echo "setup script: all cases passed"
exit $((failures > 0))
