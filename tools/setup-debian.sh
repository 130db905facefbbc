#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running tarvex
# need.  Run as root (or with sudo available); does nothing when everything
# is already there.
set -euo pipefail
PKGS=(r-base-dev r-cran-testthat r-cran-withr r-cran-cli r-cran-rlang r-cran-posterior)
# Parallel chains of the model choice.
PKGS+=(r-cran-future r-cran-future.apply r-cran-future.batchtools)
# The command line's option parser; the tests that signal its processes.
PKGS+=(r-cran-optparse r-cran-processx r-cran-ps)
# Hardening checks: valgrind; clang with its sanitizer and libFuzzer
# runtimes (only recommended by clang, so named) for the fuzz run.
PKGS+=(valgrind clang libclang-rt-14-dev)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
