#!/usr/bin/env bash
# Checks export_N_n on every VCF of a folder against an independent
# extraction: Debian's bcftools (apt-get install bcftools) prints GT and AD of
# every sample, and awk keeps a line when no GT is "./." or ".|." and every
# AD begins with two depths of positive sum, then writes ref + alt and alt.
# The two outputs must match byte for byte.
#
#   bash validation/vcf_real_files.sh [vcf folder]     (default /work/shared/data/vcf)
# Needs the package installed in .lib (R CMD INSTALL --library=.lib .) or on
# R_LIBS.  Prints one line per file and exits non-zero on any difference.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-/work/shared/data/vcf}"
export R_LIBS="${R_LIBS:-$PWD/.lib}"
command -v bcftools >/dev/null || { echo "bcftools is not installed"; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

status=0
for f in "$dir"/*.vcf; do
  name="$(basename "$f")"
  Rscript -e 'library(tarvex); a <- commandArgs(TRUE)' \
    -e 'invisible(.C("export_N_n", a[1], a[2], a[3], PACKAGE = "tarvex"))' \
    "$f" "$work/N" "$work/n" >/dev/null 2>"$work/r.err" ||
    { echo "$name: export_N_n failed: $(cat "$work/r.err")"; status=1; continue; }
  samples="$(bcftools query -l "$f" 2>/dev/null | wc -l)"
  lines="$(grep -vc '^#' "$f" || true)"
  bcftools query -f '[%GT\t%AD\t]\n' "$f" 2>/dev/null | awk -F'\t' -v T="$samples" \
    -v Nout="$work/N.ref" -v nout="$work/n.ref" '
    {
      keep = 1; rowN = ""; rown = ""
      for (j = 0; j < T; j++) {
        gt = $(2 * j + 1); ad = $(2 * j + 2)
        if (gt == "./." || gt == ".|." || ad !~ /^[0-9]+,[0-9]+/) { keep = 0; break }
        split(ad, v, ",")
        if (v[1] + v[2] == 0) { keep = 0; break }
        sep = (j + 1 < T) ? "\t" : "\n"
        rowN = rowN (v[1] + v[2]) sep; rown = rown v[2] sep
      }
      if (keep) { printf "%s", rowN > Nout; printf "%s", rown > nout }
    }'
  touch "$work/N.ref" "$work/n.ref"
  kept="$(wc -l <"$work/N")"
  if cmp -s "$work/N" "$work/N.ref" && cmp -s "$work/n" "$work/n.ref"; then
    echo "$name: $samples samples, $lines data lines, $kept kept: identical"
  else
    echo "$name: $samples samples, $lines data lines, $kept kept (bcftools: $(wc -l <"$work/N.ref")): DIFFERENT"
    status=1
  fi
  rm -f "$work/N.ref" "$work/n.ref"
done
exit $status
