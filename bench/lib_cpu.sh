# Sourced by the benchmarks: a process's CPU time.

# cpu_ns PID: nanoseconds on a CPU, summed over the process's threads.
cpu_ns() {
  local total=0 ns stat
  for stat in /proc/"$1"/task/*/schedstat; do
    read -r ns _ <"$stat" 2>/dev/null || continue
    total=$((total + ns))
  done
  echo "$total"
}
