#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: packages already present are skipped; apt-get update runs only when
# something is missing. Works on a minimal Debian 12 system (run as root or via sudo).
set -euo pipefail

PACKAGES=(
  # toolchain
  ca-certificates build-essential g++ cmake pkg-config git
  # program libraries
  qt6-base-dev libpulse-dev libmp3lame-dev libcurl4-openssl-dev nlohmann-json3-dev
  libssl-dev libzip-dev prometheus-cpp-dev
  # stations copy closed segments to their archive with rclone
  rclone
  # tests
  libgtest-dev libgmock-dev libmpg123-dev pulseaudio pulseaudio-utils xvfb xauth
  openssl python3 locales
  trayer xdotool x11-utils dbus-daemon
  # a real Prometheus scrapes the metrics; promtool checks the answer and the alert rules
  prometheus
  # fuzz targets (libFuzzer needs clang)
  clang libclang-rt-dev
  # benchmarks (ffmpeg also takes the end-to-end test's screenshots; valgrind counts the
  # recorder benchmark's instructions)
  lame ffmpeg valgrind
  # release package (scripts/release.sh)
  zip
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The tests format numbers and dates under pt_BR; generate that locale once.
if ! locale -a 2>/dev/null | grep -qi '^pt_BR\.utf8$'; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *\(pt_BR.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^pt_BR.UTF-8 UTF-8' /etc/locale.gen || echo 'pt_BR.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
  fi
fi
