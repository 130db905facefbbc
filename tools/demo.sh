#!/usr/bin/env bash
# Sets up, builds and runs the model core on a small built-in state.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh
LIB="$PWD/.lib"; mkdir -p "$LIB"
R CMD INSTALL --no-multiarch --library="$LIB" . >/tmp/tarvex-install.log 2>&1 || { cat /tmp/tarvex-install.log; exit 1; }
R_LIBS="$LIB" Rscript -e 'library(tarvex); cat("tarvex", as.character(packageVersion("tarvex")), "installed\n")'
