#!/usr/bin/env bash
# Installs ZOR Ravelo (ZORVigil) for the current user, without root: the program folder under
# ~/.local/share/ZORVigil and a desktop menu entry ~/.local/share/applications/ZORVigil.desktop
# with the program's icon. Running it again updates the installation; the station's files
# (configuracao.ini, historico.txt, Gravacoes/) are never touched.
#
#   scripts/install-user.sh [--prefix DIR] [--from PASTA_DO_PROGRAMA] [--servico]
#   scripts/install-user.sh --remove [--purge] [--prefix DIR] [--servico]
#
# Without --from, the packages are installed and the program is built first (build/, or
# ZOR_BUILD_DIR). --prefix DIR puts the program folder at DIR/ZORVigil. --remove takes the
# program and the menu entry away and keeps the station's files; --purge removes the whole
# program folder with them. --servico also installs the user service
# ~/.config/systemd/user/ZORVigil.service (the program without a window, from boot); --remove
# stops and removes it too, with or without --servico.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/program-files.sh
. "$here/scripts/program-files.sh"

fail() {
  echo "Erro: $*" >&2
  exit 1
}

data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
prefix="$data_home"
from=""
remove=0
purge=0
service=0
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) [ $# -ge 2 ] || fail "--prefix precisa de uma pasta."; prefix="$2"; shift 2 ;;
    --from) [ $# -ge 2 ] || fail "--from precisa da pasta do programa."; from="$2"; shift 2 ;;
    --remove) remove=1; shift ;;
    --purge) purge=1; shift ;;
    --servico) service=1; shift ;;
    -h | --help) sed -n '2,17p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) fail "opção desconhecida: $1 (use --help)" ;;
  esac
done
[ "$purge" -eq 0 ] || [ "$remove" -eq 1 ] || fail "--purge só vale junto com --remove."
dest="$(realpath -m -- "$prefix")/ZORVigil"
entry="$data_home/applications/ZORVigil.desktop"
autostart="${XDG_CONFIG_HOME:-$HOME/.config}/autostart/ZORVigil.desktop"
unit="${XDG_CONFIG_HOME:-$HOME/.config}/systemd/user/ZORVigil.service"
# systemd refuses a program path with quotes or backslashes in it, so such a folder is
# refused before anything is copied.
if [ "$service" -eq 1 ] && [ "$remove" -eq 0 ] && [[ "$dest" == *[\'\"\\]* ]]; then
  fail "o serviço não aceita aspas nem barra invertida no caminho do programa ($dest); escolha outra pasta com --prefix."
fi

# A text for a Desktop Entry "Exec" key: the program path quoted ("`$\ escaped inside),
# "%" doubled, then backslashes doubled once more by the string rules of the file format.
exec_value() {
  local quoted
  quoted="$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g')"
  printf '"%s"' "$quoted" | sed -e 's/\\/\\\\/g'
}
# A plain string value: backslashes doubled (the string rules), no line breaks in paths.
string_value() {
  printf '%s' "$1" | sed -e 's/\\/\\\\/g'
}

# The program path as the first word of a unit's ExecStart: quoted ("\ escaped inside) and
# "%" doubled so that systemd expands no specifier ("$" is expanded only in arguments).
unit_exec_value() {
  local quoted
  quoted="$(printf '%s' "$1" | sed -e 's/[\\"]/\\&/g' -e 's/%/%%/g')"
  printf '"%s"' "$quoted"
}

# systemctl --user for this user, quietly; false when there is no user manager to ask.
user_systemctl() {
  command -v systemctl >/dev/null && systemctl --user "$@" >/dev/null 2>&1
}

# Writes stdin to $1 through a temporary file beside it, so no reader sees half a file.
write_atomically() {
  local tmp="$1.tmp.$$"
  cat >"$tmp" && mv -f "$tmp" "$1"
}

# True while a process runs the program installed at $dest.
program_running() {
  local exe
  for exe in /proc/[0-9]*/exe; do
    [ "$(readlink "$exe" 2>/dev/null)" = "$dest/ZORVigil" ] && return 0
  done
  return 1
}

if [ "$remove" -eq 1 ]; then
  # The service of this installation stops first (its recordings end cleanly), so that only
  # an open window can refuse the removal.
  unit_ours=0
  if [ -f "$unit" ] && grep -qF "ExecStart=$(unit_exec_value "$dest/ZORVigil") --servico" "$unit"; then
    unit_ours=1
    user_systemctl disable --now ZORVigil.service || true
  fi
  if program_running; then
    fail "o ZOR Ravelo está aberto ($dest/ZORVigil). Feche o programa e tente de novo."
  fi
  # The menu entry, and the program's own "start with the session" entry (which would
  # start a program that is gone), when they name this installation's program.
  for file in "$entry" "$autostart"; do
    if [ -f "$file" ] && grep -qF "Exec=$(exec_value "$dest/ZORVigil")" "$file"; then
      rm -f "$file"
      echo "Removido: $file"
    elif [ -f "$file" ] && [ "$file" = "$entry" ]; then
      echo "Mantido: $file (é de uma instalação em outra pasta)"
    fi
  done
  if [ "$unit_ours" -eq 1 ]; then
    rm -f "$unit"
    user_systemctl daemon-reload || true
    echo "Serviço removido: $unit"
  elif [ -f "$unit" ]; then
    echo "Mantido: $unit (é de uma instalação em outra pasta)"
  fi
  if [ ! -d "$dest" ]; then
    echo "O ZOR Ravelo não está instalado em $dest. Nada a remover."
    exit 0
  fi
  if [ "$purge" -eq 1 ]; then
    rm -rf "$dest"
    echo "Pasta do programa apagada por completo, com configuração, histórico e gravações: $dest"
    exit 0
  fi
  # Only what an installation put there: anything else in the folder is the station's.
  rm -f "$dest/ZORVigil" "$dest/ZORUpdater" "$dest/ZORVigil.png" "$dest"/ZOR_*.so "$dest"/*.tmp.*
  rm -f "$dest"/Bibliotecas/*.so "$dest"/Bibliotecas/*.tmp.*
  rmdir "$dest/Bibliotecas" 2>/dev/null || true
  if rmdir "$dest" 2>/dev/null; then
    echo "ZOR Ravelo removido de $dest."
  else
    echo "ZOR Ravelo removido. Ficaram em $dest os arquivos da estação (configuracao.ini, historico.txt,"
    echo "gravações); para apagá-los também: scripts/install-user.sh --remove --purge"
  fi
  exit 0
fi

if [ -z "$from" ]; then
  echo "Preparando o programa (pacotes e compilação; a primeira vez pode demorar)..."
  "$here/scripts/install-deps.sh"
  "$here/scripts/build.sh"
  from="${ZOR_BUILD_DIR:-$here/build}/ZORVigil"
fi
[ -x "$from/ZORVigil" ] || fail "a pasta $from não contém o programa ZORVigil."
[ "$(cd "$from" && pwd)" != "$dest" ] || fail "a pasta de origem é a própria instalação: $dest"

if program_running; then
  echo "Aviso: o ZOR Ravelo está aberto; a nova versão vale a partir da próxima vez que ele for aberto."
fi
mkdir -p "$dest"
# Each file is copied beside its place and renamed over it: a running program keeps the
# file it has open, and an interrupted installation never leaves half a file.
count=0
while IFS= read -r file; do
  mkdir -p "$dest/$(dirname "$file")"
  cp -L --preserve=mode "$from/$file" "$dest/$file.tmp.$$"
  mv -f "$dest/$file.tmp.$$" "$dest/$file"
  count=$((count + 1))
done < <(zor_program_files "$from")
echo "ZOR Ravelo instalado em $dest ($count arquivos)."

icon="$dest/ZORVigil.png"
[ -f "$icon" ] || echo "Aviso: a pasta do programa não tem o ícone ZORVigil.png; o menu mostrará um ícone genérico."
mkdir -p "$(dirname "$entry")"
write_atomically "$entry" <<EOF
[Desktop Entry]
Type=Application
Name=ZOR Ravelo
GenericName=Gravador de censura
Comment=Gravação contínua do áudio da emissora
Exec=$(exec_value "$dest/ZORVigil")
Path=$(string_value "$dest")
Icon=$(string_value "$icon")
Terminal=false
Categories=AudioVideo;Audio;Recorder;
EOF
chmod 0644 "$entry"
if command -v update-desktop-database >/dev/null; then
  update-desktop-database "$(dirname "$entry")" 2>/dev/null || true
fi
echo "Atalho criado no menu de aplicativos: $entry"
echo "Para abrir: menu de aplicativos > ZOR Ravelo, ou $dest/ZORVigil"

if [ "$service" -eq 1 ]; then
  mkdir -p "$(dirname "$unit")"
  template="$(<"$here/scripts/ZORVigil.service.in")"
  write_atomically "$unit" <<<"${template//@EXEC@/"$(unit_exec_value "$dest/ZORVigil")"}"
  chmod 0644 "$unit"
  user_systemctl daemon-reload || true
  echo "Serviço instalado: $unit"
  echo "Para gravar desde o boot, sem ninguém logado:"
  echo "  loginctl enable-linger \"\$USER\""
  echo "  systemctl --user enable --now ZORVigil"
  echo "Estado: systemctl --user status ZORVigil    Diário: journalctl --user -u ZORVigil"
fi
