#!/usr/bin/env bash
# Renders one slice of a corvella-render batch list per Slurm array task.
#
#   sbatch --array=0-15 --cpus-per-task=8 scripts/slurm-render.sh list.csv [corvella-render options...]
#
# Task k of n (the k-th index of the array's range, SLURM_ARRAY_TASK_COUNT tasks) takes every
# n-th row of the list starting at row k (the header and comment lines are kept out of the count) and renders
# them with "corvella-render --batch" on the task's CPUs. Rows whose outputs are already there are skipped, so
# resubmitting the same array finishes what an earlier run left. Paths in the list are relative to the
# list's folder, which every node must see (a shared file system). CORVELLA_RENDER names the renderer
# (default: corvella-render on the PATH).
#SBATCH --job-name=corvella-render
#SBATCH --output=corvella-render-%A_%a.log
set -euo pipefail

list=${1:?usage: slurm-render.sh LIST [corvella-render options...]}
shift
renderer=${CORVELLA_RENDER:-corvella-render}
# The array must be one evenly spaced range (--array=0-15, 1-9:2, 0-31%4): then each task's place in it follows
# from its own index. Slurm tells a task nothing of the other indices of a list such as 1,3,7, so there the slices
# could not be told apart and rows would go unrendered.
id=${SLURM_ARRAY_TASK_ID:-0}
first=${SLURM_ARRAY_TASK_MIN:-0}
step=${SLURM_ARRAY_TASK_STEP:-1}
tasks=${SLURM_ARRAY_TASK_COUNT:-1}
last=${SLURM_ARRAY_TASK_MAX:-$((first + (tasks - 1) * step))}
if ((step < 1 || tasks < 1 || (id - first) % step != 0 || first + (tasks - 1) * step != last)); then
  echo "slurm-render.sh: the array must be one evenly spaced range such as --array=0-15 or --array=0-30:2" \
    "(this task: index $id of $tasks from $first to $last, step $step)" >&2
  exit 2
fi
task=$(((id - first) / step))
jobs=${SLURM_CPUS_PER_TASK:-1}

folder=$(cd "$(dirname "$list")" && pwd)
slice="$folder/.slice-${SLURM_ARRAY_JOB_ID:-local}-$task.csv"
trap 'rm -f "$slice"' EXIT

# Data rows only (no blank, comment or header lines), every tasks-th from this task's own.
awk -v task="$task" -v tasks="$tasks" '
  /^[[:space:]]*$/ || /^[[:space:]]*#/ { next }
  !seen++ && tolower($0) ~ /^[[:space:]]*"?input"?[[:space:]]*,/ { next }
  { if (row++ % tasks == task) print }
' "$list" > "$slice"

status=0
"$renderer" --batch "$slice" --jobs "$jobs" "$@" || status=$?
exit "$status"
