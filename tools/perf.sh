#!/bin/sh
# The door's performance figures beside their references, measured in one
# run (build/vestibar_perf: idle, viewer, TypeFile, adding an entry, the main
# menu, start-up), then the Google Benchmark programs beside them.
#
#   tools/perf.sh [--build DIR] [--no-build] [--no-bench] [vestibar_perf options]
#
# vestibar_perf takes --only idle,viewer,typefile,join,menu,startup,
# --idle-seconds S (10), --rounds N (5) and --join-mb M (100). The build
# directory needs the benchmarks (-DVESTIBAR_BENCHMARKS=ON, the default).
# The figures are wall or CPU times on this machine as it is: note the load
# printed first, since other work on the machine moves them.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
bench=yes
make=yes
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --no-build) make=no; shift ;;
    --no-bench) bench=no; shift ;;
    *) break ;;
  esac
done

if [ "$make" = yes ]; then
  cmake --build "$build" -j2 --target quillm vestibar_perf vestibar_bench >/dev/null
fi

echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo
"$build/vestibar_perf" "$@"
if [ "$bench" = yes ]; then
  echo
  "$build/vestibar_bench"
fi
