#!/usr/bin/env bash
# Installs ZOR Ravelo (ZORVigil) for the current user, without root: the program folder under
# ~/.local/share/ZORVigil and a desktop menu entry ~/.local/share/applications/ZORVigil.desktop
# with the program's icon (put into ~/.local/share/icons/hicolor as "zorvigil"). Running it
# again updates the installation; the station's files (configuracao.ini, historico.txt,
# Gravacoes/) are never touched.
#
#   scripts/install-user.sh [--prefix DIR] [--from PASTA_DO_PROGRAMA] [--servico] [--force]
#   scripts/install-user.sh --remove [--purge [--yes]] [--prefix DIR]
#
# Without --from, the program's packages are installed (an administrator's apt-get line is
# printed when this user cannot) and the program alone is built in build-station/ (no tests).
# --prefix DIR puts the program folder at DIR/ZORVigil. An installed newer version is never
# replaced by an older one unless --force is given. --remove takes the program and the menu
# entry away and keeps the station's files; --purge removes the whole program folder with
# them, after saying how many recordings it holds and asking (--yes answers for scripts).
# --servico also installs the user service ~/.config/systemd/user/ZORVigil.service (the
# program without a window, from boot); --remove stops and removes it too.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/program-files.sh
. "$here/scripts/program-files.sh"

fail() {
  echo "Erro: $*" >&2
  exit 1
}

# What --help prints: the station technician reads Portuguese.
usage() {
  cat <<'TEXTO'
Instala o ZOR Ravelo (ZORVigil) para o usuário atual, sem root: a pasta do programa em
~/.local/share/ZORVigil e a entrada no menu ~/.local/share/applications/ZORVigil.desktop,
com o ícone do programa. Executar de novo atualiza a instalação; os arquivos da estação
(configuracao.ini, historico.txt, Gravacoes/) nunca são tocados.

  scripts/install-user.sh [--prefix PASTA] [--from PASTA_DO_PROGRAMA] [--servico] [--force]
  scripts/install-user.sh --remove [--purge [--yes]] [--prefix PASTA]

Sem --from, os pacotes do programa são instalados (quando este usuário não pode, é mostrada
a linha do apt-get para um administrador) e só o programa é compilado em build-station/.
  --prefix PASTA  coloca a pasta do programa em PASTA/ZORVigil.
  --force         substitui também uma versão instalada mais nova por uma mais antiga.
  --servico       instala também o serviço do usuário ~/.config/systemd/user/ZORVigil.service
                  (o programa sem janela, desde a inicialização).
  --remove        retira o programa, a entrada no menu e o serviço; mantém os arquivos da estação.
  --purge         com --remove, apaga a pasta do programa inteira, com as gravações, depois de
                  dizer quantas há e perguntar (--yes responde sim, para scripts).
TEXTO
}

data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
prefix="$data_home"
from=""
remove=0
purge=0
yes=0
force=0
service=0
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) [ $# -ge 2 ] || fail "--prefix precisa de uma pasta."; prefix="$2"; shift 2 ;;
    --from) [ $# -ge 2 ] || fail "--from precisa da pasta do programa."; from="$2"; shift 2 ;;
    --remove) remove=1; shift ;;
    --purge) purge=1; shift ;;
    --yes) yes=1; shift ;;
    --force) force=1; shift ;;
    --servico) service=1; shift ;;
    -h | --help) usage; exit 0 ;;
    *) fail "opção desconhecida: $1 (use --help)" ;;
  esac
done
[ "$purge" -eq 0 ] || [ "$remove" -eq 1 ] || fail "--purge só vale junto com --remove."
dest="$(realpath -m -- "$prefix")/ZORVigil"
entry="$data_home/applications/ZORVigil.desktop"
icons="$data_home/icons/hicolor"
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

# The version "X.Y.Z" of the program file $1, empty when it cannot tell. The program answers
# --version before it loads anything; it runs without a display and with a runtime folder of
# its own, so a copy from before that option, which would go on to start, ends at once
# without reaching a running copy. Such a copy's caption, compiled into it, tells its version.
program_version() {
  local out runtime
  runtime="$(mktemp -d)"
  out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" \
    timeout 10 "$1" --version </dev/null 2>/dev/null)" || true
  rm -rf "$runtime"
  [[ "$out" =~ ^ZOR\ Ravelo\ [0-9]+\.[0-9]+\.[0-9]+$ ]] ||
    out="$(grep -aoE 'ZOR Ravelo [0-9]+\.[0-9]+\.[0-9]+' "$1" 2>/dev/null | head -n 1)" || true
  printf '%s' "${out#ZOR Ravelo }"
}

# The version of this repository's program: project(ZORVigil VERSION X.Y.Z) in CMakeLists.txt.
source_version() {
  sed -n 's/^project(ZORVigil VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' "$here/CMakeLists.txt"
}

# True when version $1 is newer than version $2 (both "X.Y.Z").
version_newer() {
  local -a a b
  local i
  IFS=. read -r -a a <<<"$1"
  IFS=. read -r -a b <<<"$2"
  for i in 0 1 2; do
    [ "$((10#${a[i]}))" -eq "$((10#${b[i]}))" ] || return "$((10#${a[i]} < 10#${b[i]}))"
  done
  return 1
}

# Refuses to put version $1 over an installed newer one (or one whose version is unknown),
# unless --force was given.
refuse_downgrade() {
  local installed
  [ -e "$dest/ZORVigil" ] && [ "$force" -eq 0 ] || return 0
  installed="$(program_version "$dest/ZORVigil")"
  if [ -z "$installed" ]; then
    fail "não foi possível saber a versão do ZOR Ravelo instalado em $dest; nada foi alterado. Para substituí-lo mesmo assim, repita com --force."
  fi
  if version_newer "$installed" "$1"; then
    fail "o ZOR Ravelo instalado em $dest tem a versão $installed, mais nova que esta ($1); nada foi alterado. Para instalar a versão $1 mesmo assim, repita com --force."
  fi
}

# Asks before a purge: what it deletes, then "sim" from the terminal (or --yes). Without a
# terminal and without --yes, nothing is deleted.
confirm_purge() {
  local recordings bytes size answer
  recordings="$(find "$dest" -type f -iname '*.mp3' 2>/dev/null | wc -l)"
  bytes="$(du -sb -- "$dest" 2>/dev/null | cut -f1)"
  size="$(awk -v b="${bytes:-0}" 'BEGIN { printf "%.2f", b / 1e9 }' | tr . ,)"
  [ "$recordings" -eq 1 ] && recordings="1 gravação" || recordings="$recordings gravações"
  echo "--purge apaga a pasta $dest inteira: $recordings, $size GB ao todo, com configuracao.ini e historico.txt."
  echo "(Gravações em pastas fora dela, escolhidas na configuração, ficam.)"
  [ "$yes" -eq 0 ] || return 0
  [ -t 0 ] || fail "sem um terminal para confirmar, nada foi apagado. Para apagar sem pergunta (em scripts): --remove --purge --yes"
  read -r -p "Para apagar tudo, digite sim: " answer || answer=""
  [ "$answer" = sim ] || { echo "Cancelado; nada foi apagado."; exit 1; }
}

if [ "$remove" -eq 1 ]; then
  # Asked before anything is stopped or removed, so a "no" leaves everything as it was.
  if [ "$purge" -eq 1 ] && [ -d "$dest" ]; then
    confirm_purge
  fi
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
  rm -f "$icons"/*/apps/zorvigil.png "$icons"/*/apps/zorvigil.svg
  # Only what an installation put there: anything else in the folder is the station's.
  rm -f "$dest/ZORVigil" "$dest/ZORUpdater" "$dest/ZORVigil.png" "$dest"/ZOR_*.so "$dest"/*.tmp.*
  rm -f "$dest"/icons/hicolor/*/apps/zorvigil.png "$dest"/icons/hicolor/*/apps/zorvigil.svg
  find "$dest/icons" -depth -type d -empty -delete 2>/dev/null || true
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
  # Checked before the build, so a refusal costs nothing.
  new_version="$(source_version)"
  [ -n "$new_version" ] || fail "não foi possível ler a versão do programa em $here/CMakeLists.txt."
  refuse_downgrade "$new_version"
  echo "Preparando o programa (pacotes e compilação; a primeira vez pode demorar)..."
  "$here/scripts/install-deps.sh" --program
  "$here/scripts/build.sh" --program
  from="$(zor_station_build_dir "$here")/ZORVigil"
fi
[ -x "$from/ZORVigil" ] || fail "a pasta $from não contém o programa ZORVigil."
[ "$(cd "$from" && pwd)" != "$dest" ] || fail "a pasta de origem é a própria instalação: $dest"
new_version="$(program_version "$from/ZORVigil")"
[ -n "$new_version" ] || fail "não foi possível saber a versão do programa em $from."
refuse_downgrade "$new_version"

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

# The icon goes into the user's icon theme, so the menu names it by its theme name.
if [ -d "$dest/icons/hicolor" ]; then
  while IFS= read -r file; do
    mkdir -p "$icons/$(dirname "$file")"
    cp "$dest/icons/hicolor/$file" "$icons/$file.tmp.$$"
    mv -f "$icons/$file.tmp.$$" "$icons/$file"
  done < <(cd "$dest/icons/hicolor" && find . -name 'zorvigil.*' -type f | sed 's|^\./||')
  if command -v gtk-update-icon-cache >/dev/null && [ -f "$icons/index.theme" ]; then
    gtk-update-icon-cache -q -t "$icons" 2>/dev/null || true
  fi
else
  echo "Aviso: a pasta do programa não tem o ícone (icons/hicolor); o menu mostrará um ícone genérico."
fi
mkdir -p "$(dirname "$entry")"
write_atomically "$entry" <<EOF
[Desktop Entry]
Type=Application
Name=ZOR Ravelo
GenericName=Gravador de censura
Comment=Gravação contínua do áudio da emissora
Exec=$(exec_value "$dest/ZORVigil")
Path=$(string_value "$dest")
Icon=zorvigil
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
  # The unit is in place either way; without a user manager that answers, systemd reads it
  # once there is one.
  if ! command -v systemctl >/dev/null; then
    manager_error="o systemctl não está instalado"
  elif ! manager_error="$(systemctl --user daemon-reload 2>&1)"; then
    manager_error="${manager_error:-systemctl --user não respondeu}"
  else
    manager_error=""
  fi
  echo "Serviço instalado: $unit"
  if [ -n "$manager_error" ]; then
    echo "Aviso: o gerenciador de serviços deste usuário não respondeu ($manager_error)," >&2
    echo "então o serviço ainda não pode ser ligado. Ele passa a existir quando este usuário tiver" >&2
    echo "o seu gerenciador: entre uma vez com ele (login na tela ou por ssh), ou peça a um" >&2
    echo "administrador que rode \"loginctl enable-linger $(id -un)\". Depois rode:" >&2
    echo "  systemctl --user daemon-reload" >&2
    echo "  systemctl --user enable --now ZORVigil" >&2
  else
    echo "Para gravar desde o boot, sem ninguém logado:"
    echo "  loginctl enable-linger \"\$USER\""
    echo "  systemctl --user enable --now ZORVigil"
  fi
  echo "Estado: systemctl --user status ZORVigil    Diário: journalctl --user -u ZORVigil"
fi
