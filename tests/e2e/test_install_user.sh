#!/usr/bin/env bash
# scripts/install-user.sh in a home of its own: install, install again over a used
# installation, remove (the station's files stay), remove again, purge; and the same in a
# folder whose name needs quoting in the menu entry. Argument: the built program folder.
set -uo pipefail
script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/install-user.sh"
appdir="$1"
failures=0
check() { # description, command...
  local what="$1"
  shift
  if ! "$@"; then
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}
same() { [ "$1" = "$2" ] || { echo "  expected: $2" >&2; echo "  got:      $1" >&2; return 1; }; }

home="$(mktemp -d /tmp/zor-install-user-XXXXXX)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"
unset XDG_DATA_HOME XDG_CONFIG_HOME
run() { "$script" "$@" >"$home/out.txt" 2>&1; }

for prefix in "" "$home/Programas da rádio/50% \$custo \`x\` \"a\""; do
  args=()
  [ -z "$prefix" ] || args=(--prefix "$prefix")
  dest="${prefix:-$home/.local/share}/ZORVigil"
  entry="$home/.local/share/applications/ZORVigil.desktop"
  echo "== ${prefix:-default prefix}"

  check "install" run "${args[@]}" --from "$appdir"
  check "install message" grep -q "ZOR Ravelo instalado em $dest" "$home/out.txt"
  check "program installed and executable" test -x "$dest/ZORVigil" -a -x "$dest/Bibliotecas/libbass.so"
  check "updater and modules installed" test -x "$dest/ZORUpdater" -a -f "$dest/ZOR_Audio.so"
  check "icon beside the program" test -s "$dest/ZORVigil.png"
  check "program identical" cmp -s "$appdir/ZORVigil" "$dest/ZORVigil"
  check "menu entry" test -f "$entry"
  # The Exec value read back by the Desktop Entry rules: string unescaping, then the quoted
  # argument's own escapes, gives the path.
  exec_line="$(sed -n 's/^Exec=//p' "$entry")"
  unescaped="$(printf '%s' "$exec_line" | sed -e 's/\\\\/\\/g')"
  unescaped="${unescaped#\"}"
  unescaped="${unescaped%\"}"
  unescaped="$(printf '%s' "$unescaped" | sed -e 's/\\\(["`$\\]\)/\1/g' -e 's/%%/%/g')"
  check "Exec names the program" same "$unescaped" "$dest/ZORVigil"
  check "Icon names the icon" same "$(sed -n 's/^Icon=//p' "$entry" | sed -e 's/\\\\/\\/g')" "$dest/ZORVigil.png"
  check "one Exec line, no field codes" same "$(grep -c '^Exec=' "$entry")" 1

  # The station uses it: settings, history, recordings, start with the session.
  printf '[Geral]\r\n' >"$dest/configuracao.ini"
  printf 'h\r\n' >"$dest/historico.txt"
  mkdir -p "$dest/Gravacoes/REC1"
  printf 'mp3' >"$dest/Gravacoes/REC1/2026-01-01_00-00-00.mp3"
  mkdir -p "$home/.config/autostart"
  printf '[Desktop Entry]\nType=Application\nExec=%s --winstart\n' "$exec_line" >"$home/.config/autostart/ZORVigil.desktop"
  printf 'old' >"$dest/ZOR_History.so"

  check "install again" run "${args[@]}" --from "$appdir"
  check "module replaced" cmp -s "$appdir/ZOR_History.so" "$dest/ZOR_History.so"
  check "settings kept" same "$(cat "$dest/configuracao.ini")" "$(printf '[Geral]\r\n')"
  check "history kept" same "$(cat "$dest/historico.txt")" "$(printf 'h\r\n')"
  check "recording kept" test -f "$dest/Gravacoes/REC1/2026-01-01_00-00-00.mp3"
  check "no temporary files left" same "$(find "$dest" -name '*.tmp.*' | wc -l)" 0

  check "remove" run "${args[@]}" --remove
  check "menu entry removed" test ! -e "$entry"
  check "session start entry removed" test ! -e "$home/.config/autostart/ZORVigil.desktop"
  check "program removed" test ! -e "$dest/ZORVigil" -a ! -e "$dest/ZORUpdater" -a ! -e "$dest/ZOR_Audio.so"
  check "libraries and icon removed" test ! -e "$dest/Bibliotecas" -a ! -e "$dest/ZORVigil.png"
  check "station's files kept" test -f "$dest/configuracao.ini" -a -f "$dest/historico.txt" \
    -a -f "$dest/Gravacoes/REC1/2026-01-01_00-00-00.mp3"
  check "says how to purge" grep -q -- "--purge" "$home/out.txt"

  check "remove again" run "${args[@]}" --remove
  check "remove again: nothing left of the program" test ! -e "$dest/ZORVigil"
  check "purge" run "${args[@]}" --remove --purge
  check "purge removes the folder" test ! -e "$dest"
  check "remove when not installed" run "${args[@]}" --remove
  check "says it is not installed" grep -q "não está instalado" "$home/out.txt"
done

# A menu entry of an installation elsewhere is not taken away.
check "install elsewhere" run --prefix "$home/outra" --from "$appdir"
check "remove the default one" run --remove
check "the other entry stays" test -f "$home/.local/share/applications/ZORVigil.desktop"
check "remove the other" run --prefix "$home/outra" --remove
check "its entry goes" test ! -e "$home/.local/share/applications/ZORVigil.desktop"

# Errors: a folder without the program, --purge alone, an unknown option.
check "a folder without the program is refused" bash -c "! '$script' --from '$home' >'$home/out.txt' 2>&1"
check "the refusal says why" grep -q "não contém o programa" "$home/out.txt"
check "--purge alone is refused" bash -c "! '$script' --purge >/dev/null 2>&1"
check "an unknown option is refused" bash -c "! '$script' --desinstalar >/dev/null 2>&1"

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))
