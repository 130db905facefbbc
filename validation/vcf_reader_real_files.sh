#!/usr/bin/env bash
# Checks read_vcf_counts() with its default rules on every variant file of
# the real-data folders against an independent extraction: Debian's
# bcftools query prints CHROM, POS, REF, ALT, FILTER and, per sample, GT and
# the depth keys of the file's form; awk applies the same rules (FILTER PASS
# or "."; the placeholders <*> and <NON_REF> are not alleles, and a site
# with more than one ALT left is dropped; SNVs and indels only; no sample
# with a wholly missing genotype when the file has GT; every sample with
# depths and at least one read; the mitochondrial genome and the variants
# the left-out normal carries kept, as awk reads no normal's fractions and
# cannot tell the mitochondrial genome by name alone) and writes one line per kept variant: the
# key CHROM:POS:REF:ALT, then N and n of every sample.  The two outputs must
# match byte for byte.  The depth keys: AD (ref = first value, alt = the
# ALT's value); RD + AD for files whose AD holds one value; tier 1 of
# {REF}U/{ALT}U for SNVs and of TAR/TIR for indels in tiered files.  The
# samples: those the reader kept (all, less the matched normal); where no
# variant passes, all less the normal that ##normal_sample= names (without
# that line, less the one sample named NORMAL beside others).
#
#   bash validation/vcf_reader_real_files.sh [--split] [folder ...]
#        (default /work/shared/data/vcf /work/shared/data/vcf-somatic)
# --split reads with filter = NULL and multiallelic = "split" instead: every
# FILTER, and one locus per ALT (REF + that ALT's depth) at multi-allelic
# sites.
# Needs the package installed in .lib (or on R_LIBS).  Prints a Markdown
# table; exits non-zero on any difference.
set -euo pipefail
cd "$(dirname "$0")/.."
export R_LIBS="${R_LIBS:-$PWD/.lib}"
command -v bcftools >/dev/null || { echo "bcftools is not installed"; exit 2; }
split=0
if [ "${1:-}" = "--split" ]; then split=1; shift; fi
opts='quiet = TRUE, mitochondrial = "keep", max_normal_vaf = 1'
[ "$split" = 1 ] && opts='quiet = TRUE, mitochondrial = "keep", max_normal_vaf = 1, filter = NULL, multiallelic = "split"'
[ $# -gt 0 ] || set -- /work/shared/data/vcf /work/shared/data/vcf-somatic
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "| file | counts | samples | records | kept | bcftools | result |"
echo "|---|---|---|---|---|---|---|"
status=0
for dir in "$@"; do
  for f in "$dir"/*.vcf "$dir"/*.vcf.gz "$dir"/*.bcf; do
    [ -e "$f" ] || continue
    name="$(basename "$f")"
    # The reader: key, N..., n... per kept variant; its form and samples.
    if ! Rscript -e 'suppressPackageStartupMessages(library(tarvex)); a <- commandArgs(TRUE)' \
      -e "x <- tryCatch(read_vcf_counts(a[1], $opts), error = function(e) conditionMessage(e))" \
      -e 'if (is.character(x)) { writeLines(c("ERROR", gsub("\n", " ", x)), a[2]); quit() }' \
      -e 'rows <- paste(rownames(x$N), apply(x$N, 1, paste, collapse = "\t"), apply(x$n, 1, paste, collapse = "\t"), sep = "\t")' \
      -e 'writeLines(c(x$source, paste(colnames(x$N), collapse = ","), sum(x$dropped$count) + nrow(x$N), rows), a[2])' \
      "$f" "$work/reader" 2>"$work/r.err"; then
      echo "| $name | | | | | | R failed: $(head -c 200 "$work/r.err") |"; status=1; continue
    fi
    if [ "$(head -1 "$work/reader")" = ERROR ]; then
      msg="$(sed -n 2p "$work/reader")"
      case "$msg" in
        *"No variant"*)
          # Nothing passed: the extraction must keep nothing either (AD).
          form=AD
          samples="$(bcftools query -l "$f" | paste -sd, -)"
          normal="$(bcftools view -h "$f" 2>/dev/null | sed -n 's/^##normal_sample=//p')"
          if [ -z "$normal" ] && [ "$(echo "$samples" | tr ',' '\n' | grep -cxF NORMAL)" = 1 ] &&
             [ "$(echo "$samples" | tr ',' '\n' | wc -l)" -gt 1 ]; then
            normal=NORMAL
          fi
          [ -n "$normal" ] && samples="$(echo "$samples" | tr ',' '\n' | grep -vxF "$normal" | paste -sd, -)"
          records="$(echo "$msg" | sed -n 's/.*(\([0-9]*\) records\{0,1\} read).*/\1/p')"
          : >"$work/reader.rows" ;;
        *)
          echo "| $name | | | | error | | $(echo "$msg" | cut -c1-120) |"
          continue ;;
      esac
    else
      form="$(sed -n 1p "$work/reader")"
      samples="$(sed -n 2p "$work/reader")"
      records="$(sed -n 3p "$work/reader")"
      tail -n +4 "$work/reader" >"$work/reader.rows"
    fi
    bcftools view -h "$f" 2>/dev/null >"$work/header"
    defined() { grep -c "^##FORMAT=<ID=$1," "$work/header" >/dev/null; }
    has_gt=0
    defined GT && has_gt=1
    case "$form" in
      AD) keys="AD" ;;
      RD+AD) keys="RD AD" ;;
      tier1) keys="AU CU GU TU TAR TIR" ;;
    esac
    # bcftools query refuses keys that the header does not define (the
    # indel keys of a Strelka SNV file, say): a copy gets their definitions.
    : >"$work/extra.hdr"
    for k in $keys; do
      defined "$k" || echo "##FORMAT=<ID=$k,Number=.,Type=String,Description=\"$k\">" >>"$work/extra.hdr"
    done
    src="$f"
    if [ -s "$work/extra.hdr" ]; then
      # (a text copy, since htslib will not write records with keys that
      # the header lacks)
      gzip -dcf "$f" | awk -v extra="$work/extra.hdr" '
        /^#CHROM/ { while ((getline l < extra) > 0) print l }
        { print }' >"$work/copy.vcf"
      src="$work/copy.vcf"
    fi
    fmt='[\t'
    [ "$has_gt" = 1 ] && fmt="$fmt%GT" || fmt="$fmt."
    for k in $keys; do fmt="$fmt\t%$k"; done
    fmt="$fmt]"
    bcftools query -s "$samples" -f "%CHROM\t%POS\t%REF\t%ALT\t%FILTER$fmt\n" "$src" 2>/dev/null |
      awk -F'\t' -v form="$form" -v has_gt="$has_gt" -v split_sites="$split" \
        -v T="$(echo "$samples" | tr ',' '\n' | wc -l)" '
      function bases(s) { return s ~ /^[ACGTNacgtn]+$/ }
      function first(s,   v) { split(s, v, ","); return v[1] }
      function isnum(s) { return s ~ /^[0-9]+$/ }
      # The output line of the locus of ALT number idx, or "" when dropped.
      function locus(idx,   alt, type, w, j, b, v, r, a, ru, au, rowN, rown, col) {
        alt = alts[idx]
        if (!bases($3) || !bases(alt)) return ""
        if (length($3) == 1 && length(alt) == 1) type = "snv"
        else if (length($3) != length(alt)) type = "indel"
        else return ""
        w = (form == "AD") ? 2 : (form == "RD+AD") ? 3 : 7
        if (has_gt) for (j = 0; j < T; j++) if ($(6 + j * w) ~ /^[.\/|]+$/) return ""
        rowN = ""; rown = ""
        for (j = 0; j < T; j++) {
          b = 6 + j * w
          if (form == "AD") { split($(b + 1), v, ","); r = v[1]; a = v[idx + 1] }
          else if (form == "RD+AD") { r = $(b + 1); split($(b + 2), v, ","); a = v[idx] }
          else if (type == "indel") { r = first($(b + 5)); a = first($(b + 6)) }
          else {
            col["A"] = 1; col["C"] = 2; col["G"] = 3; col["T"] = 4
            ru = toupper($3); au = toupper(alt)
            if (!(ru in col) || !(au in col)) return ""
            r = first($(b + col[ru])); a = first($(b + col[au]))
          }
          if (!isnum(r) || !isnum(a) || r + a < 1) return ""
          rowN = rowN "\t" (r + a); rown = rown "\t" a
        }
        return $1 ":" $2 ":" $3 ":" alt rowN rown
      }
      {
        if (!split_sites && $5 != "PASS" && $5 != ".") next
        na = split($4, alts, ","); k = 0
        for (i = 1; i <= na; i++) if (alts[i] != "<*>" && alts[i] != "<NON_REF>") real[++k] = i
        if (k == 0) real[++k] = 1
        if (k > 1 && !split_sites) next
        for (i = 1; i <= k; i++) { line = locus(real[i]); if (line != "") print line }
      }' >"$work/bcftools.rows"
    kept="$(wc -l <"$work/reader.rows")"
    ref="$(wc -l <"$work/bcftools.rows")"
    if cmp -s "$work/reader.rows" "$work/bcftools.rows"; then
      result="identical"
    else
      result="DIFFERENT"; status=1
    fi
    echo "| $name | $form | $(echo "$samples" | tr ',' '\n' | wc -l) | $records | $kept | $ref | $result |"
  done
done
exit $status
