# shellcheck shell=bash
# Sourced by the release and install scripts: which files of a program folder are the program.
# What the program writes beside itself at run time (configuracao.ini, historico.txt and the
# Gravacoes folder) is never part of it.

# Prints the program's files of the folder $1, relative to it, one a line, in a fixed order.
zor_program_files() {
  (
    cd "$1" &&
      find . \( -path ./configuracao.ini -o -path ./historico.txt -o -path ./Gravacoes \) -prune \
        -o \( -type f -o -type l \) -print | sed 's|^\./||' | LC_ALL=C sort
  )
}
