#!/usr/bin/env bash
# Installs the Debian packages of the project, in two sets: what building and running the
# program needs, and what the tests, the benchmarks and the release script add.
#
#   scripts/install-deps.sh             both sets (scripts/test.sh), and the pt_BR locale the tests use
#   scripts/install-deps.sh --program   the program's set only (scripts/install-user.sh, scripts/run.sh)
#
# Idempotent: packages already present are skipped; apt-get update runs only when something
# is missing. Works on a minimal Debian 12 system, as root or through sudo. Without root and
# without sudo nothing is installed: it prints the one apt-get line an administrator must run
# and exits with code 1.
set -euo pipefail

PROGRAM_PACKAGES=(
  # toolchain
  ca-certificates build-essential g++ cmake pkg-config
  # program libraries (libmpg123 reads recordings back for the extraction of a time range;
  # libebur128 measures the loudness record, ZOR_Loudness.so)
  qt6-base-dev libpulse-dev libmp3lame-dev libcurl4-openssl-dev nlohmann-json3-dev
  libssl-dev libzip-dev libmpg123-dev prometheus-cpp-dev libebur128-dev
  # Qt's own texts in Portuguese (Sim / Não, the folder dialog); the icon's drawing (SVG) is
  # rendered at build time
  qt6-translations-l10n qt6-svg-dev
  # stations copy closed segments to their archive with rclone
  rclone
)
WORKSHOP_PACKAGES=(
  git
  # tests
  libgtest-dev libgmock-dev pulseaudio pulseaudio-utils xvfb xauth
  openssl python3 locales
  trayer xdotool x11-utils dbus-daemon
  # a real Prometheus scrapes the metrics; promtool checks the answer and the alert rules
  prometheus
  # fuzz targets (libFuzzer needs clang)
  clang libclang-rt-dev
  # benchmarks (ffmpeg also takes the end-to-end test's screenshots and measures loudness
  # beside the loudness record; valgrind counts the recorder benchmark's instructions)
  lame ffmpeg valgrind
  # release package (scripts/release.sh)
  zip
)

packages=("${PROGRAM_PACKAGES[@]}")
case "${1:-}" in
  "") packages+=("${WORKSHOP_PACKAGES[@]}"); workshop=1 ;;
  --program) workshop=0 ;;
  *) echo "Erro: opção desconhecida: $1 (use --program ou nenhuma)" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# The tests format numbers and dates under pt_BR; that locale is generated once.
need_locale=0
if [ "$workshop" -eq 1 ] && ! locale -a 2>/dev/null | grep -qi '^pt_BR\.utf8$'; then
  need_locale=1
fi
[ ${#missing[@]} -gt 0 ] || [ "$need_locale" -eq 1 ] || exit 0

apt_line="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
locale_line="sed -i 's/^# *\\(pt_BR.UTF-8 UTF-8\\)/\\1/' /etc/locale.gen && locale-gen"

# What an administrator must run, when this user cannot; $1 introduces it.
tell_administrator() {
  echo "$1" >&2
  [ ${#missing[@]} -eq 0 ] || echo "  $apt_line" >&2
  [ "$need_locale" -eq 0 ] || echo "  $locale_line" >&2
  echo "Depois repita este comando." >&2
}

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    if [ ${#missing[@]} -gt 0 ]; then
      echo "Erro: faltam pacotes do sistema (${missing[*]})." >&2
    else
      echo "Erro: falta gerar o idioma pt_BR.UTF-8 que os testes usam." >&2
    fi
    echo "Este usuário não é root e o sudo não está instalado, então nada foi instalado nem compilado." >&2
    tell_administrator "Para isso é preciso um administrador: peça a quem tem a senha de root que rode, como root:"
    exit 1
  fi
  SUDO=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Instalando pacotes do sistema: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! "${SUDO[@]}" apt-get update || ! "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    echo "Erro: a instalação dos pacotes falhou (veja as mensagens acima); nada foi compilado." >&2
    [ ${#SUDO[@]} -eq 0 ] || tell_administrator "Se este usuário não pode usar o sudo, peça a um administrador que rode, como root:"
    exit 1
  fi
fi

if [ "$need_locale" -eq 1 ] && [ -f /etc/locale.gen ]; then
  "${SUDO[@]}" sed -i 's/^# *\(pt_BR.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^pt_BR.UTF-8 UTF-8' /etc/locale.gen || echo 'pt_BR.UTF-8 UTF-8' | "${SUDO[@]}" tee -a /etc/locale.gen >/dev/null
  "${SUDO[@]}" locale-gen >/dev/null
fi
