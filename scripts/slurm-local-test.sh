#!/usr/bin/env bash
# Runs scripts/slurm-render.sh under a real Slurm: a single-node cluster on this machine, started for the run and
# gone after it.
#
#   sudo bash scripts/slurm-local-test.sh [BUILD_FOLDER]      (default: build; run as root)
#
# Installs Debian's slurm-wlm and munge when they are missing (never removing a package), then starts, all in one
# private temporary folder: munged with a generated key on its own socket, and slurmctld and slurmd with a
# generated slurm.conf (this host as the one node with its real CPUs and memory, one partition, no accounting, free
# ports of their own, private state, spool and log folders). Nothing of the machine's own Slurm or munge setup is
# read or touched. It submits the array script over a small list (tiny MIDI pieces and one row that cannot render)
# with sbatch --array, waits for the tasks by polling scontrol (no accounting is kept, so sacct has nothing), and
# checks every output and the failed row's report, a resubmission over a stepped range that finishes only what is
# missing, and the refusal of an array of scattered indices. Everything it started is stopped and the folder
# removed on any exit. CORVELLA_SLURM_TIMEOUT bounds each wait in seconds (default 300); CORVELLA_SLURM_KEEP=1 keeps the folder.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
timeout=${CORVELLA_SLURM_TIMEOUT:-300}
renderer="$build/tools/render/corvella-render"
fixture_maker="$build/tests/render/corvella_render_tests"

say() { printf 'slurm-local-test: %s\n' "$*"; }
fail() {
  say "FAILED: $*" >&2
  exit 1
}

[[ $(id -u) -eq 0 ]] || fail "run as root (slurmd runs the jobs and is started here)"
[[ -x $renderer ]] || fail "no renderer at $renderer (build first)"
[[ -x $fixture_maker ]] || fail "no render test program at $fixture_maker (build first)"

# --- Packages ------------------------------------------------------------------------------------------------------
missing=()
for tool in sbatch slurmctld slurmd munged; do
  command -v "$tool" > /dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
  say "installing slurm-wlm and munge (missing: ${missing[*]})"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-remove slurm-wlm munge
fi

# --- The private folder and what is stopped on exit ----------------------------------------------------------------
root=""
started=()
job=""

dump_logs() {
  for f in "$root"/log/* "$root"/work/logs/*; do
    [[ -f $f ]] || continue
    echo "----- $f (last 40 lines)"
    tail -n 40 "$f"
  done
}

finish() {
  local status=$?
  set +e
  if [[ -n $job ]] && [[ -f $root/slurm.conf ]]; then
    SLURM_CONF="$root/slurm.conf" scancel "$job" > /dev/null 2>&1
  fi
  ((status == 0)) || [[ -z $root ]] || dump_logs >&2
  local i pid
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    pid=${started[i]}
    kill -TERM "$pid" 2> /dev/null
    for _ in $(seq 50); do
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.2
    done
    kill -KILL "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
  done
  if [[ -z $root ]]; then
    :
  elif [[ ${CORVELLA_SLURM_KEEP:-0} == 1 ]]; then
    say "kept $root"
  else
    rm -rf "$root"
  fi
  if ((status == 0)); then
    say "passed"
  else
    say "failed (status $status)"
  fi
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM
root=$(mktemp -d /tmp/corvella-slurm.XXXXXX)
chmod 700 "$root"
mkdir -p "$root/munge" "$root/state" "$root/spool" "$root/log" "$root/work/out" "$root/work/logs"

# Waits up to the time-out for a command to succeed.
wait_for() {
  local what=$1
  shift
  local deadline=$((SECONDS + timeout))
  until "$@"; do
    ((SECONDS < deadline)) || fail "timed out after ${timeout}s waiting for $what"
    sleep 0.5
  done
}

# A TCP port nothing listens on.
free_port() {
  local port
  for _ in $(seq 200); do
    port=$((20000 + RANDOM % 40000))
    if [[ -z $(ss -Hltn "sport = :$port" 2> /dev/null) ]] && [[ " ${ports[*]:-} " != *" $port "* ]]; then
      echo "$port"
      return
    fi
  done
  fail "no free TCP port found"
}

# --- munge ---------------------------------------------------------------------------------------------------------
socket="$root/munge/munge.socket"
key="$root/munge/munge.key"
dd if=/dev/urandom of="$key" bs=1024 count=1 status=none
chmod 400 "$key"
munged --foreground --force --key-file="$key" --socket="$socket" --pid-file="$root/munge/munged.pid" \
  --log-file="$root/log/munged.log" --seed-file="$root/munge/munged.seed" > "$root/log/munged.out" 2>&1 &
started+=($!)
wait_for "munged" test -S "$socket"
munge --socket="$socket" -n | unmunge --socket="$socket" > /dev/null || fail "munge credentials do not round-trip"

# --- slurm.conf ----------------------------------------------------------------------------------------------------
node=$(hostname -s)
# This host's own description (CPUs, sockets, cores, threads, memory) as slurmd sees it.
node_line=$(slurmd -C | head -n 1)
[[ $node_line == NodeName=* ]] || fail "slurmd -C did not describe this host: $node_line"
ports=()
ctld_port=$(free_port)
ports+=("$ctld_port")
slurmd_port=$(free_port)
cat > "$root/slurm.conf" << EOF
ClusterName=corvella-local
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$root/state
SlurmdSpoolDir=$root/spool
SlurmctldPidFile=$root/state/slurmctld.pid
SlurmdPidFile=$root/spool/slurmd.pid
SlurmctldLogFile=$root/log/slurmctld.log
SlurmdLogFile=$root/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
PlugStackConfig=$root/plugstack.conf
MpiDefault=none
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobContainerType=job_container/none
SwitchType=switch/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MinJobAge=600
MailProg=/bin/true
$node_line NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=local Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
: > "$root/plugstack.conf"
export SLURM_CONF="$root/slurm.conf"
say "node: $node_line; ports $ctld_port (slurmctld) and $slurmd_port (slurmd); folder $root"

slurmctld -D -i -f "$SLURM_CONF" > "$root/log/slurmctld.out" 2>&1 &
started+=($!)
wait_for "slurmctld" scontrol ping > /dev/null 2>&1
slurmd -D -N "$node" -f "$SLURM_CONF" > "$root/log/slurmd.out" 2>&1 &
started+=($!)
node_idle() { [[ $(sinfo -h -N -n "$node" -o %t 2> /dev/null) == idle ]]; }
wait_for "the node to come up idle" node_idle

# --- The render list -----------------------------------------------------------------------------------------------
work="$root/work"
"$fixture_maker" --make-fixture "$root/samples" > "$root/log/fixture.out" 2>&1 || fail "could not make the sample set"
# Format 0, 96 ticks a beat, 120 bpm: one low key struck for half a beat (a chord), then the end of the track.
printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk\x00\x00\x00\x13\x00\xff\x51\x03\x07\xa1\x20\x00\x90\x18\x64\x60\x80\x18\x40\x00\xff\x2f\x00' \
  > "$work/chord.mid"
# The same with another key, a little louder.
printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk\x00\x00\x00\x13\x00\xff\x51\x03\x07\xa1\x20\x00\x90\x1a\x70\x60\x80\x1a\x40\x00\xff\x2f\x00' \
  > "$work/other.mid"
head -c 300 /dev/urandom > "$work/noise.mid"
# Three tasks, every third row each: task 1 holds the unreadable row.
cat > "$work/list.csv" << 'EOF'
input,output,sound,guitar,tuning,capo,seed
chord.mid,out/r0.wav,,steel,,,1
other.mid,out/r1.wav,,nylon,,,2
chord.mid,out/r2.wav,,,Drop D,2,3
# a comment line, not a row
other.mid,out/r3.wav,Studio Steel,,,,4
noise.mid,out/r4.wav,,,,,5
chord.mid,out/r5.wav,,,,,6
EOF
good=(r0 r1 r2 r3 r5)
tasks=3

submit() {
  sbatch --parsable --array="$1" --cpus-per-task=2 --chdir="$work" \
    --output="$work/logs/task-%A_%a.log" --export=ALL,CORVELLA_RENDER="$renderer" \
    "$repo/scripts/slurm-render.sh" "$work/list.csv" --samples "$root/samples" --no-picture
}

# JobState of every task of the array, one "INDEX STATE EXITCODE" line each, once all have ended.
ended_tasks() {
  local records
  records=$(scontrol -o show job "$job" 2> /dev/null) || return 1
  local lines
  lines=$(awk '{
    id = ""; state = ""; code = ""
    for (i = 1; i <= NF; i++) {
      split($i, kv, "=")
      if (kv[1] == "ArrayTaskId") id = substr($i, 13)
      if (kv[1] == "JobState") state = kv[2]
      if (kv[1] == "ExitCode") code = substr($i, 10)
    }
    print id, state, code
  }' <<< "$records")
  # Pending tasks show as one record with a range; every record must be one task that has ended.
  [[ $(grep -c . <<< "$lines") -eq $tasks ]] || return 1
  grep -q -v -E '^[0-9]+ (COMPLETED|FAILED|CANCELLED|TIMEOUT|NODE_FAIL|OUT_OF_MEMORY|BOOT_FAIL|DEADLINE|PREEMPTED) ' \
    <<< "$lines" && return 1
  printf '%s\n' "$lines" | sort -n
}

# Submits the array of the given indices and waits until all its tasks have ended; their states are left in
# "states".
run_array() {
  local submitted
  submitted=$(submit "$1") || fail "sbatch refused the array $1"
  job=${submitted%%;*}
  say "submitted array job $job (--array=$1)"
  wait_for "array job $job" ended_tasks > /dev/null
  states=$(ended_tasks)
  say "tasks ended:"$'\n'"$states"
}

# Checks a WAV file: RIFF/WAVE with a format chunk and a data chunk that fits the file, holding sound.
valid_wave() {
  python3 - "$1" << 'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
    sys.exit("not a RIFF/WAVE file")
if struct.unpack("<I", data[4:8])[0] + 8 != len(data):
    sys.exit("RIFF size does not match the file")
pos, fmt, audio = 12, None, None
while pos + 8 <= len(data):
    name, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
    body = data[pos + 8:pos + 8 + size]
    if len(body) != size:
        sys.exit("chunk %r runs past the end" % name)
    if name == b"fmt ":
        fmt = struct.unpack("<HHIIHH", body[:16])
    elif name == b"data":
        audio = body
    pos += 8 + size + (size & 1)
if fmt is None or audio is None:
    sys.exit("no fmt or data chunk")
channels, rate, block = fmt[1], fmt[2], fmt[4]
if channels != 2 or rate <= 0 or block <= 0 or len(audio) % block:
    sys.exit("unexpected format %r" % (fmt,))
if len(audio) < block * rate // 10:
    sys.exit("shorter than a tenth of a second")
if not audio.strip(b"\0"):
    sys.exit("silent")
EOF
}

task_log() { cat "$work/logs/task-${job}_$1.log"; }
expect_log() {
  local task=$1 text=$2
  task_log "$task" | grep -q -F -- "$text" || fail "task $task's log does not say \"$text\": $(task_log "$task")"
}

# --- First run: every row but the unreadable one renders; that one is reported and fails its task ----------------
run_array 0-2
[[ $states == $'0 COMPLETED 0:0\n1 FAILED 1:0\n2 COMPLETED 0:0' ]] || fail "unexpected task states: $states"
for name in "${good[@]}"; do
  [[ -f $work/out/$name.wav ]] || fail "no $name.wav"
  reason=$(valid_wave "$work/out/$name.wav" 2>&1) || fail "$name.wav is not a valid render: $reason"
  [[ -s $work/out/$name.jams ]] || fail "no $name.jams beside $name.wav"
done
[[ ! -e $work/out/r4.wav ]] || fail "the unreadable row left an output"
expect_log 0 "2 rendered, 0 already there, 0 failed"
expect_log 1 "1 rendered, 0 already there, 1 failed"
expect_log 1 "noise.mid: Not a readable Standard MIDI File"
expect_log 2 "2 rendered, 0 already there, 0 failed"
leftovers=$(find "$work" -name '.*' -type f)
[[ -z $leftovers ]] || fail "hidden files left behind: $leftovers"
first_job=$job

# --- Resubmission over a stepped range: only the outputs that went missing are rendered again ----------------------
rm "$work/out/r2.wav" "$work/out/r3.wav" "$work/out/r3.jams"
before=$(md5sum "$work/out/r0.wav")
run_array 10-14:2
[[ $job != "$first_job" ]] || fail "the resubmission got the same job number"
[[ $states == $'10 COMPLETED 0:0\n12 FAILED 1:0\n14 COMPLETED 0:0' ]] || fail "unexpected task states: $states"
for name in r2 r3; do
  reason=$(valid_wave "$work/out/$name.wav" 2>&1) || fail "$name.wav is not a valid render after resubmission: $reason"
done
[[ $(md5sum "$work/out/r0.wav") == "$before" ]] || fail "a finished output was rendered again"
expect_log 10 "1 rendered, 1 already there, 0 failed"
expect_log 12 "0 rendered, 1 already there, 1 failed"
expect_log 14 "1 rendered, 1 already there, 0 failed"

# --- An array of scattered indices cannot be sliced: every task refuses, nothing renders ---------------------------
rm "$work/out/r5.wav"
run_array 1,3,7
[[ $states == $'1 FAILED 2:0\n3 FAILED 2:0\n7 FAILED 2:0' ]] || fail "unexpected task states: $states"
expect_log 3 "the array must be one evenly spaced range"
[[ ! -e $work/out/r5.wav ]] || fail "a refused task rendered"
