#!/usr/bin/env bash
# Configures and builds the project into build/ (override with ZOR_BUILD_DIR; ZOR_JOBS sets
# the parallel jobs). Extra arguments go to the CMake configure step.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZOR_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" "$@"
cmake --build "$build" -j"${ZOR_JOBS:-$(nproc)}"
