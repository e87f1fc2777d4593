# shellcheck shell=bash
# Sourced by the build, run, release and install scripts: where the program's own build goes,
# and which files of a program folder are the program. What the program writes beside itself
# at run time (configuracao.ini, historico.txt and the Gravacoes folder) is never part of it.

# The build folder of the program alone (no tests, benchmarks or fuzz targets), which a
# station builds and installs, for the repository at $1: build-station/, or
# ZOR_STATION_BUILD_DIR.
zor_station_build_dir() {
  printf '%s\n' "${ZOR_STATION_BUILD_DIR:-$1/build-station}"
}

# Prints the program's files of the folder $1, relative to it, one a line, in a fixed order.
zor_program_files() {
  (
    cd "$1" &&
      find . \( -path ./configuracao.ini -o -path ./historico.txt -o -path ./Gravacoes \) -prune \
        -o \( -type f -o -type l \) -print | sed 's|^\./||' | LC_ALL=C sort
  )
}
