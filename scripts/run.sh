#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it from the build tree.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
# Without a sound server the program still opens (and says so itself); say it here first.
if ! pactl info >/dev/null 2>&1; then
  echo "Aviso: nenhum servidor de som (PulseAudio ou PipeWire) responde para este usuário; o ZOR Ravelo abre, mas sem dispositivos de áudio para gravar." >&2
fi
exec "${ZOR_BUILD_DIR:-$here/build}/ZORVigil/ZORVigil" "$@"
