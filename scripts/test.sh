#!/usr/bin/env bash
# Installs every package, builds with warnings as errors and runs the whole test suite.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" -DZOR_WERROR=ON
cd "${ZOR_BUILD_DIR:-$here/build}"
exec ctest --output-on-failure -j"$(nproc)" "$@"
