#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it from the build tree.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
exec "${ZOR_BUILD_DIR:-$here/build}/ZORVigil/ZORVigil" "$@"
