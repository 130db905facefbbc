#' Read total and variant read counts from a VCF or BCF file
#'
#' Reads the allelic depths of every chosen sample at every variant of a VCF
#' file (plain, bgzipped or gzipped) or a BCF file, with htslib, and returns
#' them as count matrices together with the variants they belong to.
#'
#' @section Which records are kept:
#' The rules are applied in this order; the first that fails names the
#' reason of the drop in `dropped`:
#' \enumerate{
#'   \item `filter`: every FILTER value of the record is among the allowed
#'     ones (a FILTER of `.` always passes);
#'   \item alleles: the model is biallelic, so a site with more than one ALT
#'     allele is dropped (`multiallelic = "drop"`), split into one locus per
#'     ALT, each with the REF depth and the depth of its own ALT and keyed by
#'     its own ALT (`"split"`), or read as REF and the first ALT
#'     (`"first"`).  The placeholders of unobserved alleles, `<*>` and
#'     `<NON_REF>`, are not counted as alleles of a site;
#'   \item `types`: `"snv"` (one base each), `"indel"` (plain bases of
#'     different lengths) or `"other"` (symbolic alleles, breakends, `*`,
#'     reference-only sites, same-length substitutions);
#'   \item a sample whose genotype is wholly missing (`./.`, `.`) drops the
#'     record, when the record has a GT;
#'   \item every chosen sample has its depths: none at all (`.`, or no such
#'     key) is "no allele depths", anything but whole non-negative numbers
#'     "malformed depths";
#'   \item every chosen sample has at least `min_depth` reads (REF + ALT);
#'   \item the variant is not on the mitochondrial genome (CHROM `MT`, `M`,
#'     `chrM`, `chrMT`, any case, or `NC_012920.1`), unless `mitochondrial =
#'     "keep"`: a cell holds hundreds of its copies, a variant's allele
#'     fraction there is heteroplasmy rather than the share of cells that
#'     carry it, and one such locus, read at tens of times the depth of the
#'     others, can hold the whole fit's depth and proportions;
#'   \item where the file's matched normal is not read as a sample (see
#'     `normal`), its allele fraction at the variant is at most
#'     `max_normal_vaf`: a variant that the normal carries is germline (or germline and lost in the tumour),
#'     carried by the normal cells too, which the model's background column
#'     does not allow.  Callers such as VarScan write their germline and
#'     loss-of-heterozygosity calls beside the somatic ones, all of them
#'     `PASS`.  A variant the normal has no reads for is kept;
#'   \item the variant (CHROM:POS:REF:ALT) was not already read from an
#'     earlier record: of a variant given twice, the first record is kept.
#' }
#' Samples are chosen before any of these rules, so leaving out a sample
#' never costs a locus that the kept samples cover.
#'
#' @section Where the counts come from:
#' `counts = "auto"` chooses from the header: `"AD"` when the FORMAT key AD
#' holds one depth per allele (REF first); `"RD+AD"` when AD holds one value
#' (the variant depth) and RD the reference depth; `"tier1"` when there is
#' no AD but tiered counts: tier 1 of the keys `AU`, `CU`, `GU`, `TU` of the
#' REF and ALT base for SNVs, and of `TAR` (REF) and `TIR` (ALT) for indels.
#' The total count `N` of a sample is REF + ALT depth, the variant count `n`
#' the ALT depth.
#'
#' @param path Path of a VCF file (plain, `.vcf.gz` bgzipped or gzipped) or
#'   a BCF file.  A pipe or a process substitution (`<(zcat file.vcf.gz)`
#'   in the shell) is read once, into a temporary file; a VCF text read so
#'   must begin with `#`, hold no NUL byte and no line longer than 64 MiB.
#' @param samples Samples to keep, by name or position in the file, in the
#'   order of the result's columns; `NULL` keeps every sample (less the
#'   matched normal, see `normal`).
#' @param normal When the file has a matched normal and `samples` is `NULL`:
#'   `"drop"` leaves it out (with a message), `"keep"` keeps it.  The
#'   matched normal is the sample that the header names (`##normal_sample=`,
#'   as Mutect2 writes it, or else the one sample whose `##SAMPLE=<ID=...>`
#'   line has a `Description` that says normal and not tumour, as RADIA
#'   writes them), or, without either, the one sample named
#'   `NORMAL` beside others (as Strelka and VarScan name it).  Under
#'   `"drop"`, a matched normal that is not read as a sample (left out
#'   here, or not among `samples`) is read for its depths (`normal_depth`)
#'   and its allele fractions (`max_normal_vaf`).
#' @param rna When `samples` is `NULL`: `"drop"` (the default) leaves out
#'   the samples that a `##SAMPLE=<ID=...>` line describes as RNA (its
#'   `Description` holds "RNA", as RADIA's "TumorRNASample"), with a
#'   message; `"keep"` keeps them.  The allele fractions of RNA reads follow
#'   each allele's expression and their depths the gene's, not the share of
#'   cells that carry a variant or its copies, which the model reads.
#' @param mitochondrial `"drop"` (the default) leaves out the variants on
#'   the mitochondrial genome, `"keep"` keeps them (see above).
#' @param max_normal_vaf The largest allele fraction (variant reads over
#'   REF + ALT reads) that the matched normal may show at a kept variant,
#'   when the normal is not read as a sample and `normal = "drop"`; a
#'   normal read as a sample drops nothing.  The default 0.2 leaves room
#'   for tumour cells in the normal; `1` keeps every variant.
#' @param filter Allowed FILTER values; `NULL` keeps every record.
#' @param types Variant types to keep, among `"snv"`, `"indel"`, `"other"`.
#' @param min_depth Fewest reads (REF + ALT) every sample must have.
#' @param region Optional region such as `"chr1:1-5000000"` or `"chr2"`;
#'   needs a bgzipped file with its index (`tabix -p vcf file.vcf.gz` or
#'   `bcftools index file`).
#' @param multiallelic `"drop"`, `"split"` or `"first"`, see above.
#' @param counts `"auto"`, `"AD"`, `"RD+AD"` or `"tier1"`, see above.
#' @param threads Decompression threads of a bgzipped file or a BCF.
#' @param quiet If `FALSE`, a message says how many variants were read,
#'   where the counts came from and why records were dropped.
#' @return A list with
#'   \item{N, n}{the total and variant count matrices, one row per kept
#'     locus, named by its key `CHROM:POS:REF:ALT`, and one column per
#'     sample;}
#'   \item{variants}{a data frame with one row per row of `N`, in file
#'     order: `chrom`, `pos`, `id`, `ref`, `alt`, `filter`, `type`
#'     (`"snv"`, `"indel"`, `"other"`) and `key`;}
#'   \item{dropped}{a data frame with one row per reason (`reason`, `count`);
#'     with `multiallelic = "split"` every reason but the filter counts the
#'     ALT alleles of a record apart;}
#'   \item{source}{the form of the counts used: `"AD"`, `"RD+AD"` or
#'     `"tier1"`;}
#'   \item{records}{the number of records read (of the `region`, when
#'     given), the kept and the dropped;}
#'   \item{alleles}{where split records make the kept and dropped loci more
#'     than the records, their number (the ALT alleles of those records
#'     counted apart); else `NULL`;}
#'   \item{normal_depth}{when the matched normal was not read as a sample
#'     (see `normal`), its total
#'     read counts at the kept variants (0 where it has none), named by key,
#'     from which [tarvex_data()] takes the depth scale; else `NULL`.}
#'   A file that cannot be read, or of which no variant passes, is an error
#'   of class `tarvex_input_error`; nothing is returned half-read.
#' @examples
#' sim <- simulate_tarvex(S = 10, T = 2, C = 2, seed = 1)
#' f <- tempfile(fileext = ".vcf")
#' write_vcf(sim, f)
#' counts <- read_vcf_counts(f)
#' head(counts$variants)
#' counts$dropped
#' @export
read_vcf_counts <- function(path, samples = NULL, normal = c("drop", "keep"),
                            rna = c("drop", "keep"), mitochondrial = c("drop", "keep"),
                            max_normal_vaf = 0.2,
                            filter = "PASS", types = c("snv", "indel"),
                            min_depth = 1, region = NULL,
                            multiallelic = c("drop", "split", "first"),
                            counts = "auto", threads = 1, quiet = FALSE) {
  call <- rlang::current_env()
  path <- check_vcf_path(path, call)
  samples <- check_samples_arg(samples, call)
  normal <- check_choice(normal, c("drop", "keep"), "normal", call)
  rna <- check_choice(rna, c("drop", "keep"), "rna", call)
  mitochondrial <- check_choice(mitochondrial, c("drop", "keep"), "mitochondrial", call)
  if (!is.numeric(max_normal_vaf) || length(max_normal_vaf) != 1L || is.na(max_normal_vaf) ||
      max_normal_vaf < 0 || max_normal_vaf > 1) {
    input_error("max_normal_vaf", "must be one number from 0 to 1.", call)
  }
  if (!is.null(filter) && (!is.character(filter) || !length(filter) || anyNA(filter))) {
    input_error("filter", "must be NULL (keep every record) or the allowed FILTER values.", call)
  }
  all_types <- c("snv", "indel", "other")
  if (!is.character(types) || !length(types) || anyNA(types) || !all(types %in% all_types)) {
    input_error("types", "must be one or more of \"snv\", \"indel\", \"other\".", call)
  }
  min_depth <- check_whole(min_depth, "min_depth", min = 1, call = call)
  if (!is.null(region) && (!is.character(region) || length(region) != 1L ||
                           is.na(region) || !nzchar(region))) {
    input_error("region", "must be NULL or one region such as \"chr1:1-5000000\".", call)
  }
  multiallelic <- check_choice(multiallelic, c("drop", "split", "first"), "multiallelic", call)
  counts <- check_choice(counts, c("auto", "AD", "RD+AD", "tier1"), "counts", call)
  threads <- check_whole(threads, "threads", min = 1, call = call)
  quiet <- check_flag(quiet, "quiet", call)

  # A pipe, a process substitution or a device is read once, into a
  # temporary file, which then serves the header and the records.
  source_path <- spool_stream(path, call)
  if (!is.null(source_path)) on.exit(unlink(source_path), add = TRUE)
  source_path <- source_path %||% path
  header <- .Call("tarvex_vcf_header", source_path, PACKAGE = "tarvex")
  if (!header$ok) vcf_failure(header, path, character(), call)
  if (!length(header$samples)) {
    vcf_abort(path, "has no sample column.", call)
  }
  chosen <- choose_samples(samples, header, normal, rna, quiet, path, call)
  source <- choose_counts(counts, header)
  if (!is.null(region)) check_region_index(header, path, call)

  # With no known form of counts in the header, the file is read anyway, so
  # that one without records says so rather than what its header lacks.
  r <- .Call("tarvex_vcf_read", source_path, chosen, filter,
             sum(2L^(match(unique(types), all_types) - 1L)), min_depth, region,
             match(multiallelic, c("drop", "split", "first")) - 1L,
             match(source %|NA|% "AD", c("AD", "RD+AD", "tier1")) - 1L, threads,
             PACKAGE = "tarvex")
  if (!r$ok) vcf_failure(r, path, header$samples, call)
  if (is.na(source) && r$records > 0) no_counts_error(header, path, call)

  mito <- if (mitochondrial == "drop") is_mitochondrial(r$chrom) else logical(length(r$chrom))
  if (any(mito)) r <- drop_loci(r, mito)
  # A variant given twice (the same CHROM:POS:REF:ALT) is one locus: the
  # first record of it is kept.
  dup <- duplicated(r$key)
  if (any(dup)) r <- drop_loci(r, dup)
  normal_counts <- normal_counts_of(source_path, r, header, samples, normal, filter, types,
                                    all_types, region, multiallelic, source, threads)
  germline <- logical(length(r$pos))
  if (!is.null(normal_counts)) {
    germline <- normal_counts$N > 0 & normal_counts$n / normal_counts$N > max_normal_vaf
    if (any(germline)) {
      r <- drop_loci(r, germline)
      normal_counts <- lapply(normal_counts, function(v) v[!germline])
    }
  }
  dropped <- data.frame(reason = vcf_drop_reasons, count = c(r$dropped, sum(mito), sum(germline), sum(dup)),
                        stringsAsFactors = FALSE)
  if (all(dropped$count <= .Machine$integer.max)) dropped$count <- as.integer(dropped$count)
  S <- length(r$pos)
  if (S == 0L) {
    cli::cli_abort(c("No variant of {.file {path}} passed the reading rules ({r$records} record{?s} read).",
                     drop_bullets(dropped)),
                   class = c("tarvex_vcf_error", "tarvex_input_error"), call = call)
  }
  T <- length(r$samples)
  variants <- structure(list(chrom = r$chrom, pos = r$pos, id = r$id, ref = r$ref,
                             alt = r$alt, filter = r$filter,
                             type = all_types[r$type + 1L], key = r$key),
                        class = "data.frame", row.names = c(NA_integer_, -S))
  # Split multi-allelic records give a locus, and a reason to drop it, per
  # ALT allele: the counts then add up to the alleles read, not the records.
  alleles <- S + sum(dropped$count)
  alleles <- if (alleles != r$records) alleles
  if (!quiet) {
    what <- c("AD" = "FORMAT/AD", "RD+AD" = "FORMAT/RD and FORMAT/AD",
              "tier1" = "tier 1 of AU/CU/GU/TU and TAR/TIR")[[source]]
    lost <- dropped[dropped$count > 0, , drop = FALSE]
    lost <- if (nrow(lost)) paste0("; dropped: ", paste(lost$reason, lost$count, collapse = ", ")) else ""
    hints <- c(if (any(mito)) "`mitochondrial = \"keep\"` keeps the mitochondrial ones",
               if (any(germline)) sprintf(paste("`max_normal_vaf = 1` keeps the germline ones,",
                                                "whose allele fraction in the matched normal is above %s"),
                                          format(max_normal_vaf)))
    if (length(hints)) lost <- paste0(lost, " (", paste(hints, collapse = "; "), ")")
    per_allele <- if (!is.null(alleles)) {
      sprintf(" (%s alleles, each ALT allele of a record apart)", format(alleles, big.mark = ","))
    } else ""
    cli::cli_inform(paste0("Read {S} variant{?s} of {r$records} record{?s}{per_allele} from {.file {input_label(path)}} ",
                           "in {T} sample{?s}, counts from {what}{lost}."),
                    class = "tarvex_vcf_message")
  }
  # tarvex_data() takes the per-locus depth scale from the normal's depths
  # when the normal was left out.
  normal_depth <- if (!is.null(normal_counts)) stats::setNames(normal_counts$N, r$key)
  list(N = r$N, n = r$n, variants = variants, dropped = dropped, source = source,
       records = if (r$records <= .Machine$integer.max) as.integer(r$records) else r$records,
       alleles = alleles, normal_depth = normal_depth)
}

# The total and variant read counts (`N`, `n`) of the matched normal at the
# reader's loci, when it was not read as a sample (left out by `normal =
# "drop"`, or not among the `samples` named); NULL otherwise, and under
# `normal = "keep"`, which treats the normal as any other sample.  They are
# read in a second pass with the same rules, matched by key; a variant the
# normal has no reads for gets 0 and 0.  `path` is the file the records
# were read from (a stream's spooled copy: a pipe cannot be read twice, and
# a FIFO opened again waits for a writer).
normal_counts_of <- function(path, r, header, samples, normal, filter, types, all_types,
                             region, multiallelic, source, threads) {
  nm <- matched_normal(header)
  if (normal != "drop" || !nzchar(nm) || !(nm %in% header$samples) || nm %in% r$samples) {
    return(NULL)
  }
  rn <- .Call("tarvex_vcf_read", path, nm, filter,
              sum(2L^(match(unique(types), all_types) - 1L)), 1L, region,
              match(multiallelic, c("drop", "split", "first")) - 1L,
              match(source %|NA|% "AD", c("AD", "RD+AD", "tier1")) - 1L, threads,
              PACKAGE = "tarvex")
  if (!rn$ok) return(NULL)
  i <- match(r$key, rn$key)
  N <- as.double(rn$N[i, 1L])
  n <- as.double(rn$n[i, 1L])
  N[is.na(i)] <- 0
  n[is.na(i)] <- 0
  list(N = N, n = n)
}

vcf_drop_reasons <- c("filter", "not a kept type", "multi-allelic", "missing genotype",
                      "no allele depths", "malformed depths", "no depth in some sample",
                      "mitochondrial", "germline", "duplicate")

# The names a reference gives its mitochondrial genome: GRCh37 and Ensembl
# (MT), UCSC (chrM), some others (M, chrMT), and RefSeq's accession of the
# human one.
is_mitochondrial <- function(chrom) {
  toupper(chrom) %in% c("MT", "M", "CHRM", "CHRMT") | chrom == "NC_012920.1"
}

# The reader's result without the loci where `drop` is TRUE.
drop_loci <- function(r, drop) {
  keep <- !drop
  for (f in c("chrom", "pos", "id", "ref", "alt", "filter", "type", "key")) r[[f]] <- r[[f]][keep]
  r$N <- r$N[keep, , drop = FALSE]
  r$n <- r$n[keep, , drop = FALSE]
  r
}

drop_bullets <- function(dropped) {
  stats::setNames(sprintf("%s: %s", dropped$reason, format(dropped$count)),
                  rep("*", nrow(dropped)))
}

# An error about the file at `path`; the texts are interpolated in the
# caller's frame, which holds `path` and whatever else they name.
vcf_abort <- function(path, problem, call, extra = character(), .envir = parent.frame()) {
  cli::cli_abort(c(paste("Invalid {.arg path}: {.file {path}}", problem), extra),
                 class = c("tarvex_vcf_error", "tarvex_input_error"), call = call,
                 .envir = .envir)
}

# The longest line a VCF text read from a stream may have, in bytes.
vcf_stream_line_limit <- 64 * 2^20

# Copies a path that is not a non-empty regular file (a pipe, a process
# substitution such as `<(zcat file.vcf.gz)`, a device) into a temporary
# file and returns its name; NULL for a regular file, which is read where it
# is.  Such a stream can be read only once and need not end, so the copy
# checks as it goes: a text stream must begin with "#" and hold no NUL byte,
# and a line longer than the limit stops it at once (a compressed stream is
# copied as it is).
spool_stream <- function(path, call) {
  size <- file.info(path, extra_cols = FALSE)$size
  if (!is.na(size) && size > 0) return(NULL)
  con <- tryCatch(file(path, "rb", raw = TRUE), error = function(e) NULL,
                  warning = function(w) NULL)
  if (is.null(con)) vcf_abort(path, "cannot be opened.", call)
  on.exit(close(con), add = TRUE)
  tmp <- tempfile("tarvex-stream-", fileext = ".vcf")
  out <- file(tmp, "wb")
  ok <- FALSE
  on.exit({ close(out); if (!ok) unlink(tmp) }, add = TRUE)
  text <- NA
  run <- 0
  total <- 0
  limit <- vcf_stream_line_limit
  repeat {
    chunk <- readBin(con, "raw", 2^20)
    if (!length(chunk)) break
    if (is.na(text)) {
      gz <- length(chunk) >= 2L && chunk[1] == as.raw(0x1f) && chunk[2] == as.raw(0x8b)
      bcf <- length(chunk) >= 3L && identical(rawToChar(chunk[1:3]), "BCF")
      text <- !gz && !bcf
      if (text && chunk[1] != as.raw(0x23)) {
        vcf_abort(path, "is not a VCF, bgzipped VCF or BCF stream: its first byte is not '#'.", call)
      }
    }
    if (text) {
      if (any(chunk == as.raw(0))) {
        vcf_abort(path, "holds a NUL byte, which no VCF text has.", call)
      }
      nl <- which(chunk == as.raw(0x0a))
      longest <- if (length(nl)) max(run + nl[1], diff(nl)) else run + length(chunk)
      if (longest > limit) {
        vcf_abort(path, sprintf("has a line longer than %s bytes, the limit of a VCF read from a stream.",
                                format(limit, scientific = FALSE)), call)
      }
      run <- if (length(nl)) length(chunk) - nl[length(nl)] else run + length(chunk)
    }
    suppressWarnings(writeBin(chunk, out))
    total <- total + length(chunk)
  }
  flush(out)
  # A full temporary folder must not pass for the end of the stream.
  if (!identical(file.size(tmp), total)) {
    vcf_abort(path, "could not be copied whole into a temporary file (is the temporary folder full?).", call)
  }
  ok <- TRUE
  tmp
}

check_choice <- function(x, choices, arg, call) {
  if (identical(x, choices)) return(choices[1])
  if (!is.character(x) || length(x) != 1L || is.na(x) || !(x %in% choices)) {
    input_error(arg, paste0("must be one of ", paste0("\"", choices, "\"", collapse = ", "), "."), call)
  }
  x
}

check_samples_arg <- function(samples, call) {
  if (is.null(samples)) return(NULL)
  ok <- length(samples) > 0L && !anyNA(samples) && !anyDuplicated(samples) &&
    (is.character(samples) && all(nzchar(samples)) ||
       is.numeric(samples) && all(samples >= 1 & samples == floor(samples)))
  if (!ok) {
    input_error("samples", "must be NULL, distinct sample names, or distinct positions (1, 2, ...).", call)
  }
  samples
}

# The matched normal of a file: the sample its header names
# (`##normal_sample=`, or the one sample a `##SAMPLE` line describes as a
# normal: the reader finds it), else, beside other samples, the one sample named
# NORMAL (Strelka and VarScan name their columns NORMAL and TUMOR and write
# no such line); "" when there is none.
matched_normal <- function(header) {
  nm <- header$normal_sample
  if (nzchar(nm)) return(nm)
  if (length(header$samples) > 1L && sum(header$samples == "NORMAL") == 1L) "NORMAL" else ""
}

choose_samples <- function(samples, header, normal, rna, quiet, path, call) {
  all <- header$samples
  if (is.numeric(samples)) {
    if (any(samples > length(all))) {
      input_error("samples", sprintf("has position %d, but the file has %d sample%s: %s.",
                                     max(samples), length(all), if (length(all) == 1L) "" else "s",
                                     paste(all, collapse = ", ")), call)
    }
    return(all[samples])
  }
  if (is.character(samples)) {
    unknown <- setdiff(samples, all)
    if (length(unknown)) {
      cli::cli_abort(c("Invalid {.arg samples}: {.val {unknown}} {?is/are} not in {.file {path}}.",
                       "i" = "Its samples: {.val {all}}."),
                     class = "tarvex_input_error", call = call)
    }
    return(samples)
  }
  normal_name <- matched_normal(header)
  if (normal == "drop" && nzchar(normal_name) && normal_name %in% all) {
    if (length(all) == 1L) {
      input_error("normal", sprintf("\"drop\" would leave no sample: '%s' is the file's only sample.",
                                    normal_name), call)
    }
    if (!quiet) {
      cli::cli_inform("Leaving out the matched normal {.val {normal_name}} ({.code normal = \"keep\"} keeps it).",
                      class = "tarvex_vcf_message")
    }
    all <- setdiff(all, normal_name)
  }
  rna_names <- intersect(all, header$rna_samples)
  if (rna == "drop" && length(rna_names)) {
    if (length(rna_names) == length(all)) {
      input_error("rna", sprintf("\"drop\" would leave no sample: %s described as RNA.",
                                 paste0("'", rna_names, "'", collapse = ", ")), call)
    }
    if (!quiet) {
      cli::cli_inform(paste("Leaving out the RNA sample{?s} {.val {rna_names}}, so described by {?its/their}",
                            "{.code ##SAMPLE} line{?s}: the allele fractions of RNA reads follow",
                            "expression, not the share of cells ({.code rna = \"keep\"} keeps {?it/them})."),
                      class = "tarvex_vcf_message")
    }
    all <- setdiff(all, rna_names)
  }
  all
}

`%|NA|%` <- function(x, y) if (is.na(x)) y else x

# The form of the counts from the header's FORMAT definitions; NA when it
# defines none of the known ones.
choose_counts <- function(counts, header) {
  ids <- header$format_id
  number <- stats::setNames(header$format_number, ids)
  if (counts != "auto") return(counts)
  if ("AD" %in% ids && number[["AD"]] != "1") return("AD")
  if (all(c("AD", "RD") %in% ids)) return("RD+AD")
  if (all(c("AU", "CU", "GU", "TU") %in% ids) || all(c("TAR", "TIR") %in% ids)) return("tier1")
  if ("AD" %in% ids) return("AD")
  NA_character_
}

no_counts_error <- function(header, path, call) {
  ids <- header$format_id
  vcf_abort(path, "has no allele depths of any known kind.", call,
            c("i" = "Looked for the FORMAT keys AD (one depth per allele), RD with a one-value AD, and the tier counts AU, CU, GU, TU or TAR, TIR.",
              "i" = "Its FORMAT keys: {.val {ids}}."))
}

check_region_index <- function(header, path, call) {
  if (header$compression != "bgzf") {
    vcf_abort(path, "has no index, and a {.arg region} needs one.", call,
              c("i" = "Compress and index it first: {.code bgzip file.vcf && tabix -p vcf file.vcf.gz} (or {.code bcftools index} for a BCF)."))
  }
  if (!header$has_index) {
    vcf_abort(path, "has no index (.tbi or .csi), and a {.arg region} needs one.", call,
              c("i" = if (header$file_format == "BCF") "Make one with {.code bcftools index {path}}."
                      else "Make one with {.code tabix -p vcf {path}} (or {.code bcftools index {path}})."))
  }
}

# Raises the error of a failed native call.
vcf_failure <- function(r, path, samples, call) {
  msg <- r$message
  switch(r$failure,
    vcf_abort(path, "cannot be opened.", call),
    vcf_abort(path, "is not a VCF, bgzipped VCF or BCF file.", call),
    vcf_abort(path, "{msg}.", call),
    cli::cli_abort(c("Invalid {.arg samples}: {.val {msg}} is not in {.file {path}}.",
                     "i" = "Its samples: {.val {samples}}."),
                   class = "tarvex_input_error", call = call),
    vcf_abort(path, "has no index, and a {.arg region} needs one.", call),
    cli::cli_abort(c("Invalid {.arg region}: {.val {msg}} is not a region of {.file {path}}.",
                     "i" = "Write it as CHROM, CHROM:START-END or CHROM:START, with a chromosome of the file's index."),
                   class = "tarvex_input_error", call = call),
    vcf_abort(path, "{msg}.", call),
    vcf_abort(path, "{msg}.", call),
    cli::cli_abort("Not enough memory to read {.file {path}}.", call = call)
  )
}
