#!/usr/bin/env bash
# slurm-up.sh: starts a one-node Slurm cluster on this machine (a munge
# daemon, the controller and the node daemon), with everything in one
# folder of its own, so that nothing of the system's configuration changes.
#
#   bash tools/slurm-up.sh [DIR]        # default DIR: ${TMPDIR:-/tmp}/tarvex-slurm
#   export SLURM_CONF=DIR/slurm.conf    # what sbatch, squeue, scancel read
#   bash tools/slurm-down.sh [DIR]      # stops the daemons it started
#
# Runs as root (as in CI; the daemons need it to run jobs as the caller).
# Needs Debian's slurm-wlm and munge (tools/setup-debian.sh installs them).
# The node offers every processor of the machine and most of its memory;
# one partition "tarvex" holds it.  Ends with status 0 once the node takes
# jobs (a test job ran), non-zero otherwise, with the daemons' logs shown.
set -euo pipefail
DIR="${1:-${TMPDIR:-/tmp}/tarvex-slurm}"
if [ "$(id -u)" -ne 0 ]; then
  echo "slurm-up.sh: must run as root" >&2
  exit 1
fi
for cmd in munged mungekey slurmctld slurmd sbatch sinfo; do
  command -v "$cmd" >/dev/null || { echo "slurm-up.sh: $cmd not found (apt-get install slurm-wlm munge)" >&2; exit 1; }
done
# Whether the process whose id is in file $1 runs.
running() {
  local pid
  pid="$(cat "$1" 2>/dev/null || true)"
  [[ "$pid" =~ ^[0-9]+$ ]] && [ "$pid" -gt 1 ] && kill -0 "$pid" 2>/dev/null
}
mkdir -p "$DIR"
DIR="$(cd "$DIR" && pwd)"
chmod 0700 "$DIR"
mkdir -p "$DIR/munge" "$DIR/state" "$DIR/spool" "$DIR/log"
chmod 0700 "$DIR/munge"

# munge: a key of this cluster's own and a private socket.
[ -f "$DIR/munge/munge.key" ] || mungekey --create --keyfile="$DIR/munge/munge.key" >/dev/null
chmod 0400 "$DIR/munge/munge.key"
if [ ! -S "$DIR/munge/munge.socket" ] || ! running "$DIR/munge/munged.pid"; then
  rm -f "$DIR/munge/munge.socket"*
  munged --force --key-file="$DIR/munge/munge.key" --socket="$DIR/munge/munge.socket" \
    --pid-file="$DIR/munge/munged.pid" --log-file="$DIR/log/munged.log" \
    --seed-file="$DIR/munge/munged.seed"
fi

# The daemons meet on the loopback address, so the machine's name need
# not resolve (a fresh machine's /etc/hosts may not name it).
host="$(hostname -s)"
cpus="$(nproc)"
# Ports of this cluster (TARVEX_SLURM_PORT and the next one; by default a
# random pair, so that two clusters on one machine do not meet), kept for
# a restart in the same folder.
if [ -f "$DIR/ports" ]; then
  read -r ctld_port slurmd_port <"$DIR/ports"
else
  ctld_port="${TARVEX_SLURM_PORT:-$((20000 + RANDOM % 20000))}"
  slurmd_port=$((ctld_port + 1))
  echo "$ctld_port $slurmd_port" >"$DIR/ports"
fi
mem_mb="$(awk '/MemTotal/ { printf "%d", $2 / 1024 * 0.8 }' /proc/meminfo)"
cat >"$DIR/slurm.conf" <<EOF
ClusterName=tarvex
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$DIR/munge/munge.socket
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
StateSaveLocation=$DIR/state
SlurmdSpoolDir=$DIR/spool
SlurmctldPidFile=$DIR/state/slurmctld.pid
SlurmdPidFile=$DIR/spool/slurmd.pid
SlurmctldLogFile=$DIR/log/slurmctld.log
SlurmdLogFile=$DIR/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
SlurmdTimeout=60
InactiveLimit=0
KillWait=5
NodeName=$host NodeAddr=127.0.0.1 NodeHostname=$host CPUs=$cpus RealMemory=$mem_mb State=UNKNOWN
PartitionName=tarvex Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
# Slurm reads a cgroup.conf beside slurm.conf when it exists; none is needed.
export SLURM_CONF="$DIR/slurm.conf"

# Both daemons run in the foreground mode (-D) in a session of their own,
# detached from this shell; their process ids go to DIR for slurm-down.sh.
start_daemon() {
  local name="$1"; shift
  if ! running "$DIR/$name.pid"; then
    setsid "$@" -D </dev/null >"$DIR/log/$name.out" 2>&1 &
    echo $! >"$DIR/$name.pid"
  fi
}
start_daemon slurmctld slurmctld -f "$SLURM_CONF" -i
sleep 1
start_daemon slurmd slurmd -f "$SLURM_CONF"

# Wait until the node is idle (up to two minutes: a node daemon may take
# a while to register on a busy machine), then run one job through it.
for _ in $(seq 1 120); do
  state="$(timeout 10 sinfo -h -n "$host" -o %t 2>/dev/null || true)"
  case "$state" in idle*|mix*|alloc*) break ;; esac
  sleep 1
done
out="$DIR/log/probe.out"
rm -f "$out"
if timeout 120 sbatch --wait -o "$out" --wrap "echo node-ok" >/dev/null 2>"$DIR/log/probe.err" && grep -q node-ok "$out"; then
  echo "slurm: one-node cluster up (node $host, $cpus CPUs); export SLURM_CONF=$SLURM_CONF"
  exit 0
fi
echo "slurm-up.sh: the test job did not run; node state '$state'" >&2
tail -n 30 "$DIR"/log/*.log "$DIR/log/probe.err" >&2 || true
exit 1
