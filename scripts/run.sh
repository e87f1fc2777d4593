#!/usr/bin/env bash
# Installs what the program needs (not the tests' packages), builds the program alone in
# build-station/ and starts it from there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/program-files.sh
. "$here/scripts/program-files.sh"
"$here/scripts/install-deps.sh" --program
"$here/scripts/build.sh" --program
# Without a sound server the program still opens (and says so itself); say it here first
# (pactl comes with the tests' packages, so without it nothing is said here). Printing the
# version or the help, or writing a clip, needs no sound.
needs_sound=1
for arg in "$@"; do
  case "$arg" in --version | --help | -h | --extrair) needs_sound=0 ;; esac
done
if [ "$needs_sound" -eq 1 ] && command -v pactl >/dev/null && ! pactl info >/dev/null 2>&1; then
  echo "Aviso: nenhum servidor de som (PulseAudio ou PipeWire) responde para este usuário; o ZOR Ravelo abre, mas sem dispositivos de áudio para gravar." >&2
fi
exec "$(zor_station_build_dir "$here")/ZORVigil/ZORVigil" "$@"
