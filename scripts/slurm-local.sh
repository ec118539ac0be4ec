#!/usr/bin/env bash
# A Slurm cluster of one node on this machine, for trying zqhost farm: munged with a key
# of its own, slurmctld and slurmd on 127.0.0.1 on free ports, with a configuration, state,
# spool and logs in DIR (default /tmp/zq-slurm-local). Needs root, munge and slurm-wlm
# (scripts/setup.sh installs them). The daemons are stopped by the pids they wrote.
#
#   scripts/slurm-local.sh start [DIR]   # prints the line to run: export SLURM_CONF=DIR/slurm.conf
#   scripts/slurm-local.sh stop [DIR]    # cancels the cluster's jobs, stops the daemons
set -euo pipefail

usage() {
  echo "usage: $0 start|stop [DIR]" >&2
  exit 2
}

command=${1:-}
dir=${2:-/tmp/zq-slurm-local}
[ "$command" = start ] || [ "$command" = stop ] || usage
case $dir in /*) ;; *) dir=$PWD/$dir ;; esac
conf=$dir/slurm.conf

# Ends the process whose pid the file holds: TERM, then KILL after 15 s.
stop_pid_file() {
  local file=$1 pid
  [ -s "$file" ] || return 0
  pid=$(cat "$file")
  case $pid in '' | *[!0-9]*) return 0 ;; esac
  if kill -TERM "$pid" 2>/dev/null; then
    for _ in $(seq 150); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}

if [ "$command" = stop ]; then
  if [ -f "$conf" ]; then
    SLURM_CONF=$conf scancel --full --quiet --user="$(id -un)" 2>/dev/null || true
  fi
  stop_pid_file "$dir/slurmd.pid"
  stop_pid_file "$dir/slurmctld.pid"
  stop_pid_file "$dir/munge/munged.pid"
  echo "slurm-local: stopped the cluster in $dir"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "slurm-local: munged, slurmctld and slurmd run as root here: run this as root" >&2
  exit 1
fi
for program in munged mungekey slurmctld slurmd sinfo scancel python3; do
  if ! command -v "$program" >/dev/null; then
    echo "slurm-local: $program is not installed: scripts/setup.sh installs munge and slurm-wlm" >&2
    exit 1
  fi
done
if [ -s "$dir/slurmctld.pid" ] && kill -0 "$(cat "$dir/slurmctld.pid")" 2>/dev/null; then
  echo "slurm-local: a cluster already runs in $dir; stop it first: $0 stop $dir" >&2
  exit 1
fi

mkdir -p "$dir"/{munge,state,spool,log}
chmod 700 "$dir/munge"
key=$dir/munge/munge.key
socket=$dir/munge/munge.socket
[ -f "$key" ] || mungekey --create --keyfile="$key"
munged --force --key-file="$key" --socket="$socket" --pid-file="$dir/munge/munged.pid" \
  --log-file="$dir/log/munged.log" --seed-file="$dir/munge/munged.seed"
for _ in $(seq 100); do
  [ -S "$socket" ] && break
  sleep 0.1
done
if [ ! -S "$socket" ]; then
  echo "slurm-local: munged did not start; see $dir/log/munged.log" >&2
  exit 1
fi

# Two ports on 127.0.0.1 that no one listens on now.
read -r controller_port node_port < <(python3 -c '
import socket
ports = []
held = []
for _ in range(2):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    held.append(s)
    ports.append(s.getsockname()[1])
print(*ports)')
host=$(hostname)
node=zqlocal
cat >"$conf" <<CONF
ClusterName=zqlocal
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
MpiDefault=none
ReturnToService=2
SwitchType=switch/none
NodeName=$node NodeAddr=127.0.0.1 NodeHostname=$host CPUs=${SLURM_LOCAL_CPUS:-4} State=UNKNOWN
PartitionName=farm Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF

slurmctld -f "$conf"
slurmd -f "$conf" -N "$node"
for _ in $(seq 300); do
  if [ "$(SLURM_CONF=$conf sinfo --noheader --format=%T 2>/dev/null)" = idle ]; then
    echo "slurm-local: one node up in $dir; for sbatch, squeue and zqhost farm:"
    echo "export SLURM_CONF=$conf"
    exit 0
  fi
  sleep 0.1
done
echo "slurm-local: slurmctld and slurmd did not bring the node up; see $dir/log/" >&2
"$0" stop "$dir" >/dev/null || true
exit 1
