#!/usr/bin/env bash
# A station's install beside the developer's build, in the same run and from scratch: the
# wall and CPU time (user + system, every child counted) and the build tree's size of
# scripts/install-user.sh (packages already present, the program alone built in a station
# build folder, installed into a home of its own) and of a full scripts/build.sh (program,
# tests, benchmarks, fuzz targets). Prints the station's share of each; the goal is at most a
# third of the CPU time. ZOR_JOBS sets the parallel jobs of both (default: all cores).
#
#   bench/install/bench_install.sh [--rounds N]     (1 round by default; the minimum is kept)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
rounds=1
if [ "${1:-}" = --rounds ]; then
  rounds="${2:?--rounds needs a number}"
fi
work="$(mktemp -d /tmp/zor-bench-install-XXXXXX)"
trap 'rm -rf "$work"' EXIT

# Runs "$@" quietly; prints "wall cpu" in seconds.
measure() {
  local TIMEFORMAT='%R %U %S' t
  t="$({ time "$@" >"$work/out.txt" 2>&1; } 2>&1)" || { cat "$work/out.txt" >&2; return 1; }
  awk '{ printf "%.1f %.1f\n", $1, $2 + $3 }' <<<"$t"
}
station_install() {
  rm -rf "$work/home" "$work/station"
  mkdir -p "$work/home"
  HOME="$work/home" XDG_DATA_HOME= XDG_CONFIG_HOME= ZOR_STATION_BUILD_DIR="$work/station" \
    "$here/scripts/install-user.sh"
}
full_build() {
  rm -rf "$work/full"
  ZOR_BUILD_DIR="$work/full" "$here/scripts/build.sh"
}
size_mb() { du -sm "$1" | cut -f1; }

best_station=""
best_full=""
for ((r = 1; r <= rounds; r++)); do
  s="$(measure station_install)"
  s="$s $(size_mb "$work/station")"
  f="$(measure full_build)"
  f="$f $(size_mb "$work/full")"
  echo "round $r: station $s, full $f (wall s, CPU s, MB)"
  # Keep the round with the least CPU time of each.
  if [ -z "$best_station" ] || awk -v a="$s" -v b="$best_station" 'BEGIN { split(a, x, " "); split(b, y, " "); exit !(x[2] < y[2]) }'; then
    best_station="$s"
  fi
  if [ -z "$best_full" ] || awk -v a="$f" -v b="$best_full" 'BEGIN { split(a, x, " "); split(b, y, " "); exit !(x[2] < y[2]) }'; then
    best_full="$f"
  fi
done

echo
printf '%-34s %10s %10s %10s\n' "jobs: ${ZOR_JOBS:-$(nproc)}" "wall s" "CPU s" "tree MB"
read -r sw sc sm <<<"$best_station"
read -r fw fc fm <<<"$best_full"
printf '%-34s %10s %10s %10s\n' "station install (install-user.sh)" "$sw" "$sc" "$sm"
printf '%-34s %10s %10s %10s\n' "full build (build.sh)" "$fw" "$fc" "$fm"
awk -v sw="$sw" -v sc="$sc" -v sm="$sm" -v fw="$fw" -v fc="$fc" -v fm="$fm" 'BEGIN {
  printf "%-34s %10.2f %10.2f %10.2f\n", "station / full", sw / fw, sc / fc, sm / fm
  printf "CPU goal: at most 0.33 of the full build: %s\n", (sc / fc <= 1 / 3 ? "met" : "NOT met")
}'
