#!/usr/bin/env bash
# Configures and builds the project into build/ (override with ZOR_BUILD_DIR; ZOR_JOBS sets
# the parallel jobs). Extra arguments go to the CMake configure step.
#
#   scripts/build.sh [CMAKE_ARGS...]             everything: program, tests, benchmarks
#   scripts/build.sh --program [CMAKE_ARGS...]   the program alone, in build-station/
#                                                (ZOR_STATION_BUILD_DIR): what a station runs
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/program-files.sh
. "$here/scripts/program-files.sh"
build="${ZOR_BUILD_DIR:-$here/build}"
if [ "${1:-}" = --program ]; then
  shift
  build="$(zor_station_build_dir "$here")"
  # The fuzz targets are part of the tests.
  set -- -DZOR_BUILD_TESTS=OFF -DZOR_BUILD_BENCH=OFF "$@"
fi
cmake -S "$here" -B "$build" "$@"
cmake --build "$build" -j"${ZOR_JOBS:-$(nproc)}"
