#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running tarvex
# need.  Run as root (or with sudo available); does nothing when everything
# is already there.
set -euo pipefail
PKGS=(r-base-dev r-cran-testthat r-cran-withr r-cran-cli r-cran-rlang r-cran-posterior)
# The VCF/BCF reader links htslib, found through pkg-config; bcftools and
# tabix (bgzip) make and check the compressed and indexed files of the
# tests, the validation and the benchmark.
PKGS+=(libhts-dev pkg-config bcftools tabix)
# Parallel chains of the model choice.
PKGS+=(r-cran-future r-cran-future.apply r-cran-future.batchtools)
# Progress across workers, the worker processes, and child R processes in
# the tests of checkpoints, interrupts and the command line.
PKGS+=(r-cran-progressr r-cran-ps r-cran-processx)
# The command line's option parser; the pictures.
PKGS+=(r-cran-optparse r-cran-ggplot2)
# The vignette (knitr, rmarkdown, pandoc) and the test of the HTML report
# in a real browser (headless Chromium; its fonts).
PKGS+=(r-cran-knitr r-cran-rmarkdown pandoc chromium fonts-dejavu-core)
# Hardening checks: valgrind; clang with its sanitizer and libFuzzer
# runtimes (only recommended by clang, so named) for the fuzz run.
PKGS+=(valgrind clang libclang-rt-14-dev)
# A one-node Slurm cluster (tools/slurm-up.sh) for the test of the model
# choice as cluster jobs.
PKGS+=(slurm-wlm munge)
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
