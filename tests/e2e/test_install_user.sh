#!/usr/bin/env bash
# scripts/install-user.sh in a home of its own: the help, install, install again over a used
# installation, remove (the station's files stay), remove again, purge; and the same in a
# folder whose name needs quoting in the menu entry. Then, with stand-ins for apt-get,
# dpkg-query, id and systemctl on PATH: a fresh install builds the program alone and asks for
# the program's packages only; without root and without sudo it prints the administrator's
# apt-get line and builds nothing; an installed newer version is kept unless --force; a purge
# without a terminal and without --yes deletes nothing; --servico without a user manager says
# so and leaves the unit in place.
# Arguments: the built program folder, and the station build folder to use (kept between
# runs, so a second run builds only what changed).
set -uo pipefail
script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/install-user.sh"
appdir="$1"
station="$2"
failures=0
check() { # description, command...
  local what="$1"
  shift
  if ! "$@"; then
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
    return 1
  fi
}
same() { [ "$1" = "$2" ] || { echo "  expected: $2" >&2; echo "  got:      $1" >&2; return 1; }; }

home="$(mktemp -d /tmp/zor-install-user-XXXXXX)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"
unset XDG_DATA_HOME XDG_CONFIG_HOME
run() { "$script" "$@" >"$home/out.txt" 2>&1; }

# The help is the technician's, in Portuguese, and touches nothing.
check "help" run --help
check "help in Portuguese" grep -q "^Instala o ZOR Ravelo" "$home/out.txt"
check "help names every option" grep -q -- "--purge" "$home/out.txt"
check "help installs nothing" test ! -e "$home/.local/share/ZORVigil"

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
  check "icon in the program folder" test -s "$dest/icons/hicolor/16x16/apps/zorvigil.png"
  for size in 16x16 24x24 32x32 48x48 64x64 128x128 256x256; do
    check "icon $size in the user's theme" cmp -s "$appdir/icons/hicolor/$size/apps/zorvigil.png" \
      "$home/.local/share/icons/hicolor/$size/apps/zorvigil.png"
  done
  check "scalable icon in the user's theme" cmp -s "$appdir/icons/hicolor/scalable/apps/zorvigil.svg" \
    "$home/.local/share/icons/hicolor/scalable/apps/zorvigil.svg"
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
  check "Icon names the icon by its theme name" same "$(sed -n 's/^Icon=//p' "$entry")" zorvigil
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
  check "libraries and icons removed" test ! -e "$dest/Bibliotecas" -a ! -e "$dest/icons" \
    -a ! -e "$home/.local/share/icons/hicolor/16x16/apps/zorvigil.png" \
    -a ! -e "$home/.local/share/icons/hicolor/scalable/apps/zorvigil.svg"
  check "station's files kept" test -f "$dest/configuracao.ini" -a -f "$dest/historico.txt" \
    -a -f "$dest/Gravacoes/REC1/2026-01-01_00-00-00.mp3"
  check "says how to purge" grep -q -- "--purge" "$home/out.txt"

  check "remove again" run "${args[@]}" --remove
  check "remove again: nothing left of the program" test ! -e "$dest/ZORVigil"
  check "purge" run "${args[@]}" --remove --purge --yes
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

# Stand-ins: every package reads as missing, apt-get only notes what it was asked, id -u
# answers root (bin-root) or an ordinary user (bin-user), systemctl fails like a session
# without a user manager (bin-nomanager) or notes its calls (bin-manager).
stand() { # folder, name, body
  mkdir -p "$home/$1"
  printf '#!/bin/sh\n%s\n' "$3" >"$home/$1/$2"
  chmod +x "$home/$1/$2"
}
for who in root user; do
  stand "bin-$who" dpkg-query 'exit 1'
  stand "bin-$who" apt-get 'echo "$*" >>"$HOME/apt-get.log"'
done
stand bin-root id '[ "$1" = -u ] && { echo 0; exit 0; }; exec /usr/bin/id "$@"'
stand bin-user id '[ "$1" = -u ] && { echo 1000; exit 0; }; exec /usr/bin/id "$@"'
stand bin-nomanager systemctl 'echo "Failed to connect to bus: No medium found" >&2; exit 1'
stand bin-manager systemctl 'echo "$*" >>"$HOME/systemctl.log"'
# A PATH without sudo: every other command of PATH, linked.
mkdir -p "$home/bin-nosudo"
IFS=: read -r -a path_dirs <<<"$PATH"
for d in "${path_dirs[@]}"; do
  [ -d "$d" ] && ln -s -t "$home/bin-nosudo" "$d"/* 2>/dev/null
done
rm -f "$home/bin-nosudo/sudo"
dest="$home/.local/share/ZORVigil"

echo "== no root, no sudo"
rm -rf "$home/station-fresh"
check "no root and no sudo: refused" bash -c "! PATH='$home/bin-user:$home/bin-nosudo' ZOR_STATION_BUILD_DIR='$home/station-fresh' '$script' >'$home/out.txt' 2>&1"
check "says an administrator must install" grep -q "administrador" "$home/out.txt"
check "prints the apt-get line" grep -q "apt-get install -y --no-install-recommends .*qt6-base-dev" "$home/out.txt"
check "nothing built" test ! -e "$home/station-fresh"
check "nothing installed" test ! -e "$dest"
check "apt-get not run" test ! -e "$home/apt-get.log"

echo "== fresh install (station build in $station)"
check "fresh install" env PATH="$home/bin-root:$PATH" ZOR_STATION_BUILD_DIR="$station" "$script" >"$home/out.txt" 2>&1 ||
  cat "$home/out.txt" >&2
check "the station's program installed" cmp -s "$station/ZORVigil/ZORVigil" "$dest/ZORVigil"
installs="$(grep '^install ' "$home/apt-get.log" 2>/dev/null)"
for p in qt6-base-dev libpulse-dev libmp3lame-dev libcurl4-openssl-dev libzip-dev libmpg123-dev cmake g++; do
  check "asks for the program's package $p" grep -qw -- "$p" <<<"$installs"
done
for p in libgtest-dev clang valgrind ffmpeg xvfb pulseaudio python3 trayer; do
  check "does not ask for the workshop's package $p" bash -c "! grep -qw -- '$p' <<<'$installs'"
done
check "the station build has no tests, benchmarks or fuzz targets" \
  test ! -e "$station/tests" -a ! -e "$station/bench"
check "the station build has no test executable" same "$(find "$station" -type f -name 'test_*' -perm -u+x | wc -l)" 0
check "ctest finds no test there" grep -q "Total Tests: 0" <(cd "$station" && ctest -N)

echo "== versions"
# The program folder to install, with the version it reports.
version="$("$appdir/ZORVigil" --version)"
version="${version#ZOR Ravelo }"
IFS=. read -r major minor patch <<<"$version"
check "the program tells its version" test -n "$patch"
# Installed programs: one that answers --version, one from before that option that only
# carries its caption (and must not be started for real: it leaves a mark if it is), one that
# says nothing.
installed_program() { # kind, version
  case "$1" in
    answering) printf '#!/bin/sh\n[ "$1" = --version ] && echo "ZOR Ravelo %s"\n' "$2" ;;
    silent) printf '#!/bin/sh\n# caption: ZOR Ravelo %s\n[ -n "$DISPLAY$WAYLAND_DISPLAY" ] && touch "$HOME/started"\n' "$2" ;;
    unknown) printf '#!/bin/sh\nexit 0\n' ;;
  esac
}
# name | kind | installed version | refused without --force
version_cases=(
  "newer major|answering|$((major + 1)).0.0|1"
  "newer patch, two digits|answering|$major.$minor.$((patch + 10))|1"
  "newer copy from before --version|silent|$major.$((minor + 1)).0|1"
  "unknown version|unknown||1"
  "older|answering|$((major - 1)).99.99|0"
  "same|answering|$version|0"
)
for c in "${version_cases[@]}"; do
  IFS='|' read -r what kind installed refused <<<"$c"
  mkdir -p "$dest"
  installed_program "$kind" "$installed" >"$dest/ZORVigil"
  chmod +x "$dest/ZORVigil"
  cp "$dest/ZORVigil" "$home/installed"
  if [ "$refused" -eq 1 ]; then
    check "$what: refused" bash -c "! DISPLAY=:0 '$script' --from '$appdir' >'$home/out.txt' 2>&1"
    check "$what: says --force" grep -q -- "--force" "$home/out.txt"
    check "$what: installed program kept" cmp -s "$home/installed" "$dest/ZORVigil"
    check "$what: refused before the build too" bash -c "! ZOR_STATION_BUILD_DIR='$home/station-fresh' '$script' >/dev/null 2>&1"
    check "$what: nothing built" test ! -e "$home/station-fresh"
    check "$what: --force replaces it" run --from "$appdir" --force
  else
    check "$what: installed" run --from "$appdir"
  fi
  check "$what: the new program in place" cmp -s "$appdir/ZORVigil" "$dest/ZORVigil"
  check "$what: the installed program was not started" test ! -e "$home/started"
done

echo "== purge asks first"
mkdir -p "$dest/Gravacoes/REC1" "$dest/Gravacoes/REC2"
head -c 300000 /dev/zero >"$dest/Gravacoes/REC1/2026-01-01_00-00-00.mp3"
head -c 300000 /dev/zero >"$dest/Gravacoes/REC2/2026-01-01_00-00-00.mp3"
check "purge without a terminal and without --yes: refused" bash -c "! '$script' --remove --purge </dev/null >'$home/out.txt' 2>&1"
check "says how many recordings" grep -q "2 gravações" "$home/out.txt"
check "says how many GB" grep -q "[0-9],[0-9][0-9] GB" "$home/out.txt"
check "says --yes" grep -q -- "--yes" "$home/out.txt"
check "recordings kept" test -f "$dest/Gravacoes/REC1/2026-01-01_00-00-00.mp3" -a -f "$dest/Gravacoes/REC2/2026-01-01_00-00-00.mp3"
check "program kept" test -x "$dest/ZORVigil" -a -f "$home/.local/share/applications/ZORVigil.desktop"
check "purge with --yes" bash -c "'$script' --remove --purge --yes </dev/null >'$home/out.txt' 2>&1"
check "purge with --yes deletes the folder" test ! -e "$dest"

echo "== service"
unit="$home/.config/systemd/user/ZORVigil.service"
check "--servico without a user manager succeeds" env PATH="$home/bin-nomanager:$PATH" "$script" --from "$appdir" --servico >"$home/out.txt" 2>&1
check "the unit is in place" grep -q "^ExecStart=.*--servico" "$unit"
check "says the manager did not answer" grep -q "não respondeu (Failed to connect to bus" "$home/out.txt"
check "says what to run then" grep -q "loginctl enable-linger" "$home/out.txt"
check "--servico with a user manager" env PATH="$home/bin-manager:$PATH" "$script" --from "$appdir" --servico >"$home/out.txt" 2>&1
check "systemd reads the unit" grep -q -- "--user daemon-reload" "$home/systemctl.log"
check "no warning then" bash -c "! grep -q 'não respondeu' '$home/out.txt'"
check "remove with the service" env PATH="$home/bin-manager:$PATH" "$script" --remove >"$home/out.txt" 2>&1
check "the service stopped and the unit gone" bash -c "grep -q -- '--user disable --now ZORVigil.service' '$home/systemctl.log' && test ! -e '$unit'"

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))
