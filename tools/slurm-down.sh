#!/usr/bin/env bash
# slurm-down.sh: stops the one-node Slurm cluster of tools/slurm-up.sh (the
# daemons whose process ids it wrote into DIR) and removes DIR.
#
#   bash tools/slurm-down.sh [DIR]      # default DIR: ${TMPDIR:-/tmp}/tarvex-slurm
set -uo pipefail
DIR="${1:-${TMPDIR:-/tmp}/tarvex-slurm}"
[ -d "$DIR" ] || exit 0
if [ -f "$DIR/slurm.conf" ]; then
  SLURM_CONF="$DIR/slurm.conf" scancel --user="$(id -un)" >/dev/null 2>&1 || true
fi
for f in slurmd.pid slurmctld.pid munge/munged.pid; do
  pid="$(cat "$DIR/$f" 2>/dev/null || true)"
  [[ "$pid" =~ ^[0-9]+$ ]] && [ "$pid" -gt 1 ] && kill "$pid" 2>/dev/null || true
done
for f in slurmd.pid slurmctld.pid munge/munged.pid; do
  pid="$(cat "$DIR/$f" 2>/dev/null || true)"
  for _ in $(seq 1 50); do
    [[ "$pid" =~ ^[0-9]+$ ]] && [ "$pid" -gt 1 ] && kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
done
rm -rf "$DIR"
echo "slurm: stopped"
