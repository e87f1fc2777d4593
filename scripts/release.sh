#!/usr/bin/env bash
# Builds the program folder in release mode and writes the update package and its manifest:
#   dist/ZORVigil-<versão>-linux-x86_64.zip   the program folder's files at the top level
#   dist/version.json                         version, download_url, sha256 (site_url with --site)
#
# Usage:
#   scripts/release.sh [--dist DIR] [--site URL] https://<servidor>/ZORVigil-<versão>-linux-x86_64.zip [-- CMAKE_ARGS...]
#   scripts/release.sh --package-only APPDIR [--dist DIR] [--site URL] URL
#
# The version is the project version of CMakeLists.txt. The release build goes to
# build-release/ (ZOR_BUILD_DIR overrides); arguments after "--" go to the CMake configure
# step, e.g. -DZOR_UPDATE_MANIFEST_URL=... -DZOR_UPDATE_SITE_URL=... (see README).
# --package-only packages an already built program folder and builds nothing.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/program-files.sh
. "$here/scripts/program-files.sh"

fail() {
  echo "release.sh: $*" >&2
  exit 1
}

appdir=""
dist="$here/dist"
site=""
url=""
cmake_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --package-only) [ $# -ge 2 ] || fail "--package-only precisa da pasta do programa."; appdir="$2"; shift 2 ;;
    --dist) [ $# -ge 2 ] || fail "--dist precisa de uma pasta."; dist="$2"; shift 2 ;;
    --site) [ $# -ge 2 ] || fail "--site precisa de um endereço."; site="$2"; shift 2 ;;
    --) shift; cmake_args=("$@"); break ;;
    -*) fail "opção desconhecida: $1" ;;
    *) [ -z "$url" ] || fail "endereço de download informado duas vezes."; url="$1"; shift ;;
  esac
done

# The manifest is written by hand below: the addresses may hold nothing JSON would escape.
plain_address() {
  [[ "$1" =~ ^https?://[^[:space:]\"\\]+$ ]]
}
[ -n "$url" ] || fail "informe o endereço https do pacote, por exemplo https://servidor/ZORVigil-1.0.2-linux-x86_64.zip"
if [[ "$url" != https://* ]] || ! plain_address "$url"; then
  fail "o endereço de download deve começar com https:// e não ter espaços, aspas nem barras invertidas: $url"
fi
[ -z "$site" ] || plain_address "$site" || fail "endereço do site inválido: $site"

# One version for the whole release: the project's. The build writes it into the program, the
# modules and the updater's user agent (a header generated from project(... VERSION)).
version="$(sed -n 's/^project(ZORVigil VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' "$here/CMakeLists.txt")"
[ -n "$version" ] || fail "versão do projeto não encontrada em CMakeLists.txt"

if [ -z "$appdir" ]; then
  build="${ZOR_BUILD_DIR:-$here/build-release}"
  if ! printf '%s\n' "${cmake_args[@]}" | grep -q '^-DZOR_UPDATE_MANIFEST_URL='; then
    echo "Aviso: sem -DZOR_UPDATE_MANIFEST_URL=..., o programa desta versão não procura atualizações." >&2
  fi
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZOR_BUILD_TESTS=OFF -DZOR_BUILD_BENCH=OFF \
    "${cmake_args[@]}"
  cmake --build "$build" -j"${ZOR_JOBS:-$(nproc)}"
  appdir="$build/ZORVigil"
fi
[ -x "$appdir/ZORVigil" ] || fail "pasta do programa sem o executável ZORVigil: $appdir"
command -v zip >/dev/null || fail "o programa zip não está instalado (scripts/install-deps.sh o instala)"

mkdir -p "$dist"
dist="$(cd "$dist" && pwd)"
name="ZORVigil-$version-linux-x86_64.zip"
part="$dist/.$name.part"
rm -f "$part"
# Files only, at the top of the package as the updater expects. Links are stored as the
# files they name (zip follows them; the updater refuses link entries). zip keeps the modes.
zor_program_files "$appdir" | (cd "$appdir" && zip -X -q "$part" -@)
mv -f "$part" "$dist/$name"
sha="$(sha256sum "$dist/$name" | cut -d' ' -f1)"

manifest="$dist/.version.json.part"
{
  echo "{"
  echo "  \"version\": \"$version\","
  echo "  \"download_url\": \"$url\","
  [ -z "$site" ] || echo "  \"site_url\": \"$site\","
  echo "  \"sha256\": \"$sha\""
  echo "}"
} >"$manifest"
mv -f "$manifest" "$dist/version.json"

echo "Pacote: $dist/$name"
echo "Manifesto: $dist/version.json (versão $version, SHA-256 $sha)"
