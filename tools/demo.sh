#!/usr/bin/env bash
# The main job on a fresh Debian machine: installs what tarvex needs, builds
# and installs the package into a private library, then runs the demo from
# end to end.  The demo simulates a data set with known subclones, writes it
# as a VCF file, reads the counts back from that file, runs the sampler and
# prints how close the result is to the truth.  Tables (CSV) and pictures
# (PNG) land in tarvex-demo/ (or the folder given as the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
OUT="${1:-tarvex-demo}"
bash tools/setup-debian.sh
LIB="$PWD/.lib"; mkdir -p "$LIB"
# Logs in a folder of this run's own, so that two runs at once do not mix.
LOGS="$(mktemp -d "${TMPDIR:-/tmp}/tarvex-demo-logs.XXXXXX")"
trap 'rm -rf "$LOGS"' EXIT
R CMD INSTALL --no-multiarch --library="$LIB" . >"$LOGS/install.log" 2>&1 || { cat "$LOGS/install.log"; exit 1; }
R_LIBS="$LIB" Rscript "$LIB/tarvex/exec/tarvex" demo --out "$OUT"

# Model choice on the same data: chains for C = 2..5 on two worker processes,
# each scored on 40% of the reads held out; the simulated truth has C = 3.
# The counts are the model's own, with no depth noise and no matched normal:
# no depth scale is taken from them.
R_LIBS="$LIB" Rscript "$LIB/tarvex/exec/tarvex" select --vcf "$OUT/demo.vcf" \
  --subclones 2:5 --chains 4 --workers 2 --iter 2000 --depth-scale none \
  --out "$OUT/select" --truth 3
