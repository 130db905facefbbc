# read_vcf_counts() on htslib: the reading rules on a fixture whose every
# record has a known reading, the same answers from every file form, the
# options, and the errors of bad input.

test_that("every record of the fixture is read or dropped for its own reason", {
  f <- write_reader_vcf(withr::local_tempfile(fileext = ".vcf"))
  msgs <- capture_messages(x <- read_vcf_counts(f))
  expect_match(msgs[1], "matched normal \"NORMAL\"")
  expect_match(msgs[2], paste("Read 5 variants of 12 records .* in 2 samples, counts from FORMAT/AD;",
                              "dropped: filter 1, not a kept type 2, multi-allelic 1, missing genotype 1,",
                              "malformed depths 1, no depth in some sample 1"))
  kept <- reader_records$default == "kept"
  keys <- with(reader_records, paste(chrom, pos, ref, sub(",<\\*>", "", alt), sep = ":"))[kept]
  expect_identical(rownames(x$N), keys)
  expect_identical(colnames(x$N), c("TUMOR1", "TUMOR2"))
  expect_identical(unname(x$N), matrix(c(15, 10, 16, 10, 18, 10, 12, 13, 6, 10), 5))
  expect_identical(unname(x$n), matrix(c(5, 2, 4, 4, 9, 3, 6, 2, 3, 8), 5))
  expect_identical(x$variants$type, c("snv", "indel", "snv", "snv", "snv"))
  expect_identical(x$variants$pos, reader_records$pos[kept])
  expect_identical(x$variants$filter, rep("PASS", 5))
  expect_identical(x$variants$key, keys)
  expect_identical(x$source, "AD")
  want <- table(factor(reader_records$default[!kept], levels = x$dropped$reason))
  expect_identical(x$dropped$count, as.integer(want))
})

test_that("CRLF, bgzipped, gzipped and BCF copies read exactly like the plain file", {
  dir <- withr::local_tempdir()
  f <- write_reader_vcf(file.path(dir, "a.vcf"))
  settings <- list(list(), list(normal = "keep", filter = NULL, multiallelic = "split"),
                   list(samples = c("NORMAL", "TUMOR1"), types = "snv", min_depth = 9))
  for (form in c("crlf", "bgzf", "gzip", "bcf")) {
    copy <- reader_copy(f, form, dir)
    for (s in settings) {
      expect_identical(do.call(read_quiet, c(list(copy), s)), do.call(read_quiet, c(list(f), s)),
                       label = paste(form, deparse(s)))
    }
  }
  expect_identical(read_quiet(reader_copy(f, "bcf", dir), threads = 4), read_quiet(f))
})

test_that("IDs and FILTERs that htslib writes back its own way read the same on every path", {
  # htslib's parser, which every CRLF line takes, writes the byte 0x07 of an
  # ID as "." and leaves an empty FILTER name out; the direct reading of LF
  # lines must say the same
  dir <- withr::local_tempdir()
  recs <- reader_records[c(1, 3, 11), ]
  recs$normal <- "0/0:9,0"
  recs$filter[3] <- "PASS;"
  lines <- reader_vcf_lines(recs)
  lines[length(lines) - 1L] <- sub("\t\\.\t", "\trs\a1\t", lines[length(lines) - 1L])
  f <- file.path(dir, "a.vcf")
  writeLines(lines, f)
  for (filter in list(NULL, "PASS")) {
    x <- read_quiet(f, filter = filter)
    expect_identical(x$variants$id, c(".", "rs.1", "."))
    expect_identical(x$variants$filter, rep("PASS", 3))
    expect_identical(read_quiet(reader_copy(f, "crlf", dir), filter = filter), x)
  }
})

test_that("a tumour-normal VCF read through a FIFO reads as the file, the normal's depths too", {
  skip_on_os("windows")
  skip_if_not(have_tool("mkfifo"), "mkfifo not installed")
  skip_if_not_installed("processx")
  dir <- withr::local_tempdir()
  f <- write_reader_vcf(file.path(dir, "a.vcf"))
  want <- read_quiet(f)
  expect_false(is.null(want$normal_depth))
  # In a child with a time limit: a reader that opened the FIFO a second time
  # would wait for a writer for ever.
  fifo <- file.path(dir, "fifo")
  out <- file.path(dir, "got.rds")
  code <- sprintf(paste0('system2("mkfifo", %s); system(paste("cat", %s, ">", %s), wait = FALSE); ',
                         'saveRDS(tarvex::read_vcf_counts(%s, quiet = TRUE), %s)'),
                  deparse(fifo), deparse(shQuote(f)), deparse(shQuote(fifo)), deparse(fifo),
                  deparse(out))
  res <- processx::run(file.path(R.home("bin"), "Rscript"), c("-e", code), timeout = 60,
                       error_on_status = FALSE,
                       env = c("current", R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep)))
  expect_false(res$timeout)
  expect_identical(readRDS(out), want)
})

test_that("samples, normal, filter, types, min_depth and multiallelic act as documented", {
  f <- write_reader_vcf(withr::local_tempfile(fileext = ".vcf"))
  x <- read_quiet(f)
  # choosing the samples first keeps the loci that only the normal lacks
  keep <- read_quiet(f, normal = "keep")
  expect_identical(rownames(keep$N), c("chr1:100:A:C", "chr1:300:A:AT", "chr1:1000:A:C"))
  expect_identical(keep$N[, 1:2], x$N[rownames(keep$N), ])
  expect_identical(keep$dropped$count[keep$dropped$reason %in% c("no allele depths", "no depth in some sample")],
                   c(1L, 2L))
  # by name in any order, or by position
  expect_identical(read_quiet(f, samples = c("TUMOR2", "TUMOR1"))$N, x$N[, 2:1])
  expect_identical(read_quiet(f, samples = 2:1), read_quiet(f, samples = c("TUMOR2", "TUMOR1")))
  expect_identical(colnames(read_quiet(f, samples = "NORMAL")$N), "NORMAL")
  # Without ##normal_sample, the one sample named NORMAL beside others is the
  # matched normal (a caller's convention); a file of NORMAL alone keeps it,
  # and so does a header that names another sample.
  meta <- setdiff(reader_meta, "##normal_sample=NORMAL")
  sample_line <- function(id, what) sprintf('##SAMPLE=<ID=%s,Description="%s">', id, what)
  cases <- list(
    list(meta = meta, samples = c("TUMOR1", "TUMOR2", "NORMAL"), want = c("TUMOR1", "TUMOR2")),
    list(meta = meta, samples = c("TUMOR1", "TUMOR2", "Normal"),
         want = c("TUMOR1", "TUMOR2", "Normal")),
    list(meta = meta, samples = "NORMAL", want = "NORMAL"),
    list(meta = c(meta, "##normal_sample=TUMOR1"), samples = c("TUMOR1", "TUMOR2", "NORMAL"),
         want = c("TUMOR2", "NORMAL")),
    # A ##SAMPLE line that describes one sample as a normal names it (as
    # RADIA writes them); two such samples, one also called a tumour, or a
    # line of a sample not in the file name none.
    list(meta = c(meta, sample_line("DNA_N", "NormalDNASample"), sample_line("DNA_T", "TumorDNASample")),
         samples = c("DNA_N", "DNA_T", "RNA_T"), want = c("DNA_T", "RNA_T")),
    list(meta = c(meta, sample_line("A", "normal blood"), sample_line("B", "Normal skin")),
         samples = c("A", "B", "C"), want = c("A", "B", "C")),
    list(meta = c(meta, sample_line("A", "tumour-adjacent normal")),
         samples = c("A", "B"), want = c("A", "B")),
    list(meta = c(meta, sample_line("X", "NormalDNASample")), samples = c("A", "B"),
         want = c("A", "B")),
    list(meta = c(meta, "##normal_sample=B", sample_line("A", "NormalDNASample")),
         samples = c("A", "B", "C"), want = c("A", "C"))
  )
  for (cs in cases) {
    g <- withr::local_tempfile(fileext = ".vcf")
    writeLines(reader_vcf_lines(meta = cs$meta, samples = cs$samples), g)
    got <- read_quiet(g, filter = NULL, types = "snv")
    expect_identical(colnames(got$N), cs$want, label = paste(cs$samples, collapse = ","))
    expect_identical(is.null(got$normal_depth), length(cs$want) == length(cs$samples),
                     label = paste(cs$samples, collapse = ","))
  }
  # filter = NULL keeps the LowQual record, a set allows named values
  all <- read_quiet(f, filter = NULL)
  expect_identical(all$N["chr1:200:G:T", ], c(TUMOR1 = 6, TUMOR2 = 8))
  expect_identical(read_quiet(f, filter = c("PASS", "LowQual"))$N, all$N)
  expect_identical(read_quiet(f, filter = "LowQual")$variants$key, c("chr1:200:G:T"))
  # types
  expect_identical(read_quiet(f, types = "indel")$variants$key, "chr1:300:A:AT")
  expect_identical(read_quiet(f, types = c("snv", "snv")), read_quiet(f, types = "snv"))
  other <- read_quiet(f, types = "other", normal = "keep")
  expect_identical(other$variants$key, c("chr1:500:T:<DEL>", "chr2:50:AC:GT"))
  # min_depth per sample
  expect_identical(rownames(read_quiet(f, min_depth = 11)$N), c("chr1:700:A:G"))
  # split: one locus per ALT with REF and its own ALT; first: REF and ALT 1
  split <- read_quiet(f, multiallelic = "split")
  expect_identical(unname(split$N[c("chr1:400:C:G", "chr1:400:C:T"), ]), matrix(c(8, 7, 8, 5), 2))
  expect_identical(unname(split$n[c("chr1:400:C:G", "chr1:400:C:T"), ]), matrix(c(3, 2, 4, 1), 2))
  expect_identical(match(c("chr1:300:A:AT", "chr1:400:C:G", "chr1:400:C:T", "chr1:700:A:G"),
                         rownames(split$N)), 2:5)
  first <- read_quiet(f, multiallelic = "first")
  expect_identical(first$N["chr1:400:C:G", ], split$N["chr1:400:C:G", ])
  expect_false("chr1:400:C:T" %in% rownames(first$N))
  # Split records count their alleles apart: the loci kept and dropped add
  # up to the alleles, which the message and the result give.
  expect_null(x$alleles)
  expect_identical(split$alleles, nrow(split$N) + sum(split$dropped$count))
  expect_identical(split$alleles, 13L)
  expect_message(read_vcf_counts(f, multiallelic = "split"), "of 12 records [(]13 alleles")
  # A variant given twice is read once, from its first record.
  twice <- reader_records[c(1, 3, 1, 7), ]
  twice$t1[3] <- "0/1:50,50"
  g <- write_reader_vcf(withr::local_tempfile(fileext = ".vcf"), records = twice)
  d <- read_quiet(g)
  expect_identical(rownames(d$N), c("chr1:100:A:C", "chr1:300:A:AT", "chr1:700:A:G"))
  expect_identical(d$N["chr1:100:A:C", ], x$N["chr1:100:A:C", ])
  expect_identical(d$dropped$count[d$dropped$reason == "duplicate"], 1L)
  expect_identical(unname(d$normal_depth), c(20, 10, 0))
})

test_that("variants on the mitochondrial genome are left out unless kept", {
  chroms <- c("chr1", "MT", "chrM", "chrmt", "M", "NC_012920.1", "chr2", "chrMito", "MT2")
  recs <- reader_records[rep(1L, length(chroms)), ]
  recs$chrom <- chroms
  recs$pos <- seq_along(chroms) * 100L
  recs$normal <- sprintf("0/0:%d,0", 10L * seq_along(chroms))
  meta <- c(reader_meta[1:2], sprintf("##contig=<ID=%s,length=100000>", unique(chroms)),
            reader_meta[-(1:4)])
  f <- withr::local_tempfile(fileext = ".vcf")
  writeLines(reader_vcf_lines(recs, meta), f)
  msgs <- capture_messages(x <- read_vcf_counts(f))
  expect_match(msgs[2], "Read 4 variants of 9 records .*dropped: mitochondrial 5 \\(`mitochondrial = \"keep\"`")
  expect_identical(x$variants$chrom, c("chr1", "chr2", "chrMito", "MT2"))
  expect_identical(x$dropped$count[x$dropped$reason == "mitochondrial"], 5L)
  # the normal's depths follow the loci that are kept
  expect_identical(unname(x$normal_depth), c(10, 70, 80, 90))
  expect_identical(names(x$normal_depth), rownames(x$N))
  kept <- read_quiet(f, mitochondrial = "keep")
  expect_identical(kept$variants$chrom, chroms)
  expect_identical(kept$dropped$count[kept$dropped$reason == "mitochondrial"], 0L)
  # a file with nothing else is an error that says why
  writeLines(reader_vcf_lines(recs[2:3, ], meta), f)
  expect_error(read_quiet(f), "No variant .*mitochondrial: 2", class = "tarvex_input_error")
  expect_error(read_quiet(f, mitochondrial = "both"), "`mitochondrial`", class = "tarvex_input_error")
})

test_that("samples that their ##SAMPLE line describes as RNA are left out unless kept", {
  meta <- setdiff(reader_meta, "##normal_sample=NORMAL")
  sample_line <- function(id, what) sprintf('##SAMPLE=<ID=%s,Description="%s">', id, what)
  radia <- c(meta, sample_line("DNA_N", "NormalDNASample"), sample_line("DNA_T", "TumorDNASample"),
             sample_line("RNA_T", "TumorRNASample"))
  ids <- c("DNA_N", "DNA_T", "RNA_T")
  cases <- list(
    list(meta = radia, args = list(), want = "DNA_T"),
    list(meta = radia, args = list(rna = "keep"), want = c("DNA_T", "RNA_T")),
    list(meta = radia, args = list(normal = "keep"), want = c("DNA_N", "DNA_T")),
    # samples named by the caller are read as named
    list(meta = radia, args = list(samples = c("RNA_T", "DNA_T")), want = c("RNA_T", "DNA_T")),
    # only the capitals count: "internal" is no RNA
    list(meta = c(meta, sample_line("DNA_T", "internal control"), sample_line("RNA_T", "total rna")),
         args = list(), want = c("DNA_N", "DNA_T", "RNA_T"))
  )
  g <- withr::local_tempfile(fileext = ".vcf")
  for (cs in cases) {
    writeLines(reader_vcf_lines(meta = cs$meta, samples = ids), g)
    got <- do.call(read_quiet, c(list(g, filter = NULL, types = "snv"), cs$args))
    expect_identical(colnames(got$N), cs$want, label = deparse(cs$args))
  }
  writeLines(reader_vcf_lines(meta = radia, samples = ids), g)
  msgs <- capture_messages(read_vcf_counts(g))
  expect_match(msgs[2], "Leaving out the RNA sample \"RNA_T\", so described by its `##SAMPLE` line.*`rna = \"keep\"` keeps it")
  # a file of RNA samples alone says why it would read none
  writeLines(reader_vcf_lines(meta = c(meta, sample_line("RNA_T", "TumorRNASample")),
                              samples = "RNA_T"), g)
  expect_error(read_quiet(g), "`rna`.*would leave no sample: 'RNA_T' described as RNA",
               class = "tarvex_input_error")
  expect_identical(colnames(read_quiet(g, rna = "keep")$N), "RNA_T")
  expect_error(read_quiet(g, rna = "no"), "`rna`", class = "tarvex_input_error")
})

test_that("variants that the left-out normal carries are dropped as germline", {
  # the normal's REF,ALT depths and whether the default rule keeps the locus:
  # allele fraction at most 0.2 kept, above it dropped; no reads in the
  # normal (the locus fails the second pass) kept
  cases <- data.frame(
    normal = c("0/0:30,0", "0/0:27,3", "0/0:8,2", "0/0:16,4", "0/1:12,13", "1/1:0,20",
               "0/0:4,1", "0/0:3,1", "0/0:0,0", "0/0:."),
    kept = c(TRUE, TRUE, TRUE, TRUE, FALSE, FALSE, TRUE, FALSE, TRUE, TRUE),
    stringsAsFactors = FALSE)
  recs <- reader_records[rep(1L, nrow(cases)), ]
  recs$pos <- seq_len(nrow(cases)) * 100L
  recs$normal <- cases$normal
  f <- withr::local_tempfile(fileext = ".vcf")
  writeLines(reader_vcf_lines(recs), f)
  msgs <- capture_messages(x <- read_vcf_counts(f))
  expect_match(msgs[2], paste("Read 7 variants of 10 records .*dropped: germline 3 \\(`max_normal_vaf = 1`",
                              "keeps the germline ones, whose allele fraction in the matched normal is above 0.2\\)"))
  expect_identical(x$variants$pos, recs$pos[cases$kept])
  expect_identical(x$dropped$count[x$dropped$reason == "germline"], 3L)
  # the normal's depths follow the loci that are kept
  expect_identical(unname(x$normal_depth), c(30, 30, 10, 20, 5, 0, 0))
  expect_identical(names(x$normal_depth), rownames(x$N))
  # the data of a fit keep what was read and left out, effective counts too
  reading <- tarvex:::as_tarvex_data(x)$reading
  expect_identical(reading$records, 10L)
  expect_identical(reading$dropped, data.frame(reason = "germline", count = 3L, row.names = 9L))
  eff <- tarvex:::effective_counts(tarvex:::as_tarvex_data(x), list(rho = 0.01, v = 0))
  expect_identical(eff$reading, reading)
  # the threshold moves, 1 keeps every locus, and a kept normal drops nothing
  expect_identical(read_quiet(f, max_normal_vaf = 0.1)$variants$pos, recs$pos[c(1, 2, 9, 10)])
  expect_identical(read_quiet(f, max_normal_vaf = 0)$variants$pos, recs$pos[c(1, 9, 10)])
  expect_identical(read_quiet(f, max_normal_vaf = 1)$variants$pos, recs$pos)
  expect_identical(read_quiet(f, normal = "keep")$variants$pos, recs$pos[1:8])
  # a normal that named samples leave out serves as well; one among them does not
  one <- read_quiet(f, samples = "TUMOR2")
  expect_identical(one$variants$pos, x$variants$pos)
  expect_identical(one$normal_depth, x$normal_depth)
  with_normal <- read_quiet(f, samples = c("TUMOR2", "NORMAL"))
  expect_identical(with_normal$variants$pos, recs$pos[1:8])
  expect_null(with_normal$normal_depth)
  expect_null(read_quiet(f, samples = "TUMOR2", normal = "keep")$normal_depth)
  # nothing left is an error that says why
  writeLines(reader_vcf_lines(recs[5:6, ]), f)
  expect_error(read_quiet(f), "No variant .*germline: 2", class = "tarvex_input_error")
  for (bad in list(-0.1, 1.5, NA_real_, c(0.1, 0.2), "0.2")) {
    expect_error(read_quiet(f, max_normal_vaf = bad), "`max_normal_vaf`", class = "tarvex_input_error",
                 label = deparse(bad))
  }
})

test_that("each form of the counts reads the depths it names", {
  dir <- withr::local_tempdir()
  tiers <- file.path(dir, "tiers.vcf")
  writeLines(c("##fileformat=VCFv4.1",
               '##FORMAT=<ID=DP,Number=1,Type=Integer,Description="d">',
               sprintf('##FORMAT=<ID=%s,Number=2,Type=Integer,Description="t">', c("AU", "CU", "GU", "TU")),
               "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tNORMAL\tTUMOR",
               "1\t10\t.\tT\tG\t.\tPASS\t.\tDP:AU:CU:GU:TU\t30:0,0:0,0:1,1:29,29\t44:0,0:0,10:14,15:30,31",
               "1\t20\t.\tGA\tG\t.\tPASS\t.\tDP:DP2:TAR:TIR:TOR\t40:40:38,39:0,0:2,2\t50:50:20,21:26,27:4,4",
               "1\t30\t.\tc\ta\t.\tPASS\t.\tDP:AU:CU:GU:TU\t9:3,3:6,6:0,0:0,0\t9:2,2:7,7:0,0:0,0"), tiers)
  x <- read_quiet(tiers, normal = "keep")
  expect_identical(x$source, "tier1")
  expect_identical(unname(x$N), matrix(c(30, 38, 9, 44, 46, 9), 3))
  expect_identical(unname(x$n), matrix(c(1, 0, 3, 14, 26, 2), 3))
  # by default the sample named NORMAL is the matched normal: left out, its
  # depths kept
  d <- read_quiet(tiers, max_normal_vaf = 1)
  expect_identical(d$N, x$N[, "TUMOR", drop = FALSE])
  expect_identical(unname(d$normal_depth), c(30, 38, 9))

  rdad <- file.path(dir, "rdad.vcf")
  writeLines(c("##fileformat=VCFv4.1",
               '##FORMAT=<ID=GT,Number=1,Type=String,Description="g">',
               '##FORMAT=<ID=RD,Number=1,Type=Integer,Description="r">',
               '##FORMAT=<ID=AD,Number=1,Type=Integer,Description="a">',
               "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tNORMAL\tTUMOR",
               "1\t10\t.\tA\tG\t.\tPASS\t.\tGT:RD:AD\t0/0:40:1\t0/1:59:56"), rdad)
  y <- read_quiet(rdad, normal = "keep")
  expect_identical(y$source, "RD+AD")
  expect_identical(unname(y$N), matrix(c(41, 115), 1))
  expect_identical(unname(y$n), matrix(c(1, 56), 1))
  # forcing a form the file lacks drops everything for want of depths
  expect_error(read_quiet(rdad, counts = "tier1"), "no allele depths: 1")
  expect_error(read_quiet(rdad, counts = "AD"), "malformed depths: 1")
})

test_that("region reads the part of an indexed file, and says how to index one", {
  dir <- withr::local_tempdir()
  f <- write_reader_vcf(file.path(dir, "a.vcf"))
  whole <- read_quiet(f)
  for (form in c("bgzf", "bcf")) {
    indexed <- reader_copy(f, form, dir, index = TRUE)
    part <- read_quiet(indexed, region = "chr1:150-750")
    expect_identical(part$N, whole$N[c("chr1:300:A:AT", "chr1:700:A:G"), ], label = form)
    expect_identical(sum(part$dropped$count), 4L, label = form)
    expect_identical(read_quiet(indexed, region = "chr1:1000-1100")$N, whole$N[4:5, ], label = form)
    expect_error(read_quiet(indexed, region = "chr9:1-10"), class = "tarvex_input_error", label = form)
  }
  expect_error(read_quiet(f, region = "chr1:1-500"), "bgzip .*tabix", class = "tarvex_input_error")
  bare <- reader_copy(f, "bgzf", file.path(dir))
  unlink(paste0(bare, ".tbi"))
  expect_error(read_quiet(bare, region = "chr1:1-500"), "no index.*tabix -p vcf",
               class = "tarvex_input_error")
})

test_that("bad input is an input error naming the cause", {
  dir <- withr::local_tempdir()
  f <- write_reader_vcf(file.path(dir, "a.vcf"))
  # a file of many blocks, so that a cut falls inside a later one
  many <- reader_records[rep(1L, 6000), ]
  many$pos <- seq_len(6000) * 10L
  big <- write_reader_vcf(file.path(dir, "big.vcf"), records = many)
  gz <- readBin(reader_copy(big, "bgzf", dir), "raw", 1e7)
  bcf <- readBin(reader_copy(big, "bcf", dir), "raw", 1e7)
  bytes <- function(name, b) { p <- file.path(dir, name); writeBin(b, p); p }
  flipped <- bcf
  flipped[length(bcf) %/% 2 + 0:60] <- as.raw(0x55)
  head_hit <- bcf
  head_hit[100:160] <- as.raw(0x55)
  no_depths <- file.path(dir, "sv.vcf")
  writeLines(c("##fileformat=VCFv4.2", '##FORMAT=<ID=DV,Number=1,Type=Integer,Description="v">',
               "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tT",
               "1\t5\t.\tA\t<DEL>\t.\tPASS\t.\tDV\t4"), no_depths)
  cases <- list(
    list(bytes("cut.vcf.gz", gz[seq_len(length(gz) %/% 2)]), "damaged or truncated"),
    list(bytes("noeof.vcf.gz", gz[seq_len(length(gz) - 28L)]), "end-of-file block"),
    list(bytes("bad.bcf", flipped), "cannot be decompressed at record [0-9]+.*damaged or truncated"),
    list(bytes("badhead.bcf", head_hit), "no readable VCF header|not a VCF"),
    list(bytes("cut.bcf", bcf[seq_len(length(bcf) %/% 2)]), "damaged or truncated"),
    list(bytes("text.vcf", charToRaw("hello\nworld\n")), "not a VCF"),
    list(bytes("empty.vcf", raw(0)), "not a VCF"),
    list(write_reader_vcf(file.path(dir, "head.vcf"), records = reader_records[0, ]),
         "No variant .*0 records.*filter: 0"),
    list(no_depths, "no allele depths of any known kind.*AD.*RD.*AU, CU, GU, TU.*TAR"),
    list(dir, "is a directory"),
    list(file.path(dir, "none.vcf"), "does not exist")
  )
  for (case in cases) {
    expect_error(read_quiet(case[[1]]), case[[2]], class = "tarvex_input_error",
                 label = basename(case[[1]]))
  }
  # a record with fewer (or more) sample columns than the header, also
  # when the samples it lacks are not the chosen ones
  lines <- reader_vcf_lines()
  short <- file.path(dir, "short.vcf")
  writeLines(c(lines[1:14], sub("\t0/0:9,1$", "", lines[15]), lines[-(1:15)]), short)
  long <- file.path(dir, "long.vcf")
  writeLines(c(lines[1:14], paste0(lines[15], "\t0/0:1,1"), lines[-(1:15)]), long)
  # NUL bytes inside a sample column: htslib's parser would see more
  # sample fields than the tabs give (and read past its list of the
  # samples to keep when only some are chosen)
  nul <- file.path(dir, "nul.vcf")
  parts <- strsplit(lines[15], "\t0/0:", fixed = TRUE)[[1]]
  con <- file(nul, "wb")
  writeLines(lines[1:14], con)
  writeBin(c(charToRaw(paste0(parts[1], "\t0/0")), as.raw(rep(0, 3)),
             charToRaw(paste0(":", parts[2], "\n"))), con)
  writeLines(lines[-(1:15)], con)
  close(con)
  for (p in c(short, long, nul)) {
    for (s in list(NULL, c("TUMOR1", "TUMOR2"), "NORMAL")) {
      expect_error(read_quiet(p, samples = s), "malformed record: record 3", class = "tarvex_input_error",
                   label = paste(basename(p), deparse(s)))
    }
  }
  expect_error(read_quiet(f, samples = c("TUMOR1", "TUMOR9")),
               "\"TUMOR9\" is not in .*Its samples: \"TUMOR1\", \"TUMOR2\", and \"NORMAL\"",
               class = "tarvex_input_error")
  expect_error(read_quiet(f, samples = 4), "position 4.*3 samples", class = "tarvex_input_error")
})

test_that("every argument is checked before the file is opened", {
  missing <- file.path(tempdir(), "no-such-file.vcf")
  f <- write_reader_vcf(withr::local_tempfile(fileext = ".vcf"))
  bad <- list(list(samples = character()), list(samples = c("a", "a")), list(samples = 0),
              list(normal = "maybe"), list(filter = NA_character_), list(filter = character()),
              list(types = "snp"), list(types = character()), list(min_depth = 0),
              list(min_depth = 1.5), list(region = ""), list(region = c("a", "b")),
              list(multiallelic = "keep"), list(counts = "DP"), list(threads = 0),
              list(quiet = NA))
  for (args in bad) {
    arg <- names(args)
    expect_error(do.call(read_vcf_counts, c(list(f), args)), paste0("`", arg, "`"),
                 class = "tarvex_input_error", label = deparse(args))
  }
})

test_that("the real somatic files read with the counts of their caller", {
  dir <- "/work/shared/data/vcf-somatic"
  skip_if_not(dir.exists(dir), "real somatic files not available")
  want <- c(strelka2.9.5_somatic_snvs_normal_tumor.vcf.gz = "tier1",
            strelka2.9.5_somatic_indels_normal_tumor.vcf.gz = "tier1",
            strelka1_somatic_snv_and_indel_lines.vcf = "tier1",
            mutect2_gatk4_filtered_normal_tumor.vcf.gz = "AD",
            varscan2_somatic_normal_tumor.vcf = "RD+AD",
            radia_dnanormal_dnatumor_rnatumor_3samples.vcf = "AD",
            bcftools_mpileup_3samples_ad_nogt.vcf = "AD",
            gatk_ug_4samples_snpeff.bcf = "AD")
  for (name in names(want)) {
    x <- read_quiet(file.path(dir, name))
    expect_identical(x$source, want[[name]], label = name)
    expect_true(all(x$N >= 1 & x$n <= x$N), label = name)
    expect_identical(nrow(x$variants), nrow(x$N), label = name)
  }
  # the matched normal, named by the header or by its caller's convention,
  # is left out, and its depths kept for the depth scale
  for (name in c("mutect2_gatk4_filtered_normal_tumor.vcf.gz",
                 "strelka2.9.5_somatic_snvs_normal_tumor.vcf.gz",
                 "varscan2_somatic_normal_tumor.vcf")) {
    m <- read_quiet(file.path(dir, name))
    expect_identical(colnames(m$N), "TUMOR", label = name)
    expect_identical(names(m$normal_depth), rownames(m$N), label = name)
  }
  # Strelka's example has one variant on MT, read at 60 times the others' depth
  s1 <- file.path(dir, "strelka1_somatic_snv_and_indel_lines.vcf")
  expect_identical(setdiff(read_quiet(s1, mitochondrial = "keep")$variants$chrom,
                           read_quiet(s1)$variants$chrom), "MT")
  # VarScan writes its germline (SS=1) and loss-of-heterozygosity (SS=3)
  # calls beside the somatic ones (SS=2), all PASS: the normal's allele
  # fractions leave 30 of the 31 somatic calls; the somatic callers' files
  # lose nothing to that rule
  vs <- file.path(dir, "varscan2_somatic_normal_tumor.vcf")
  recs <- strsplit(grep("^#", readLines(vs), invert = TRUE, value = TRUE), "\t")
  status <- stats::setNames(sub(".*SS=([0-9]).*", "\\1", vapply(recs, `[`, "", 8L)),
                            vapply(recs, function(z) paste(z[c(1, 2, 4, 5)], collapse = ":"), ""))
  expect_identical(as.vector(table(status[rownames(read_quiet(vs)$N)])), 30L)
  expect_identical(unique(status[rownames(read_quiet(vs)$N)]), "2")
  for (name in c("mutect2_gatk4_filtered_normal_tumor.vcf.gz", "strelka1_somatic_snv_and_indel_lines.vcf",
                 "strelka2.9.5_somatic_snvs_normal_tumor.vcf.gz",
                 "radia_dnanormal_dnatumor_rnatumor_3samples.vcf")) {
    d <- read_quiet(file.path(dir, name))$dropped
    expect_identical(d$count[d$reason == "germline"], 0L, label = name)
  }
  radia <- read_quiet(file.path(dir, "radia_dnanormal_dnatumor_rnatumor_3samples.vcf"))
  expect_identical(colnames(radia$N), "DNA_TUMOR")
  expect_identical(names(radia$normal_depth), rownames(radia$N))
  expect_error(read_quiet(file.path(dir, "delly_somatic_sv_tumor_normal.vcf")),
               "no allele depths of any known kind", class = "tarvex_input_error")
})

test_that("choosing samples first keeps every locus the chosen samples cover", {
  dir <- "/work/shared/data/vcf"
  skip_if_not(dir.exists(dir), "real VCF files not available")
  loose <- function(f, ...) {
    read_quiet(f, ..., normal = "keep", filter = NULL, types = c("snv", "indel", "other"),
               multiallelic = "first")
  }
  for (f in list.files(dir, pattern = "\\.vcf$", full.names = TRUE)) {
    all <- tryCatch(loose(f), tarvex_input_error = function(e) NULL)
    if (is.null(all) || ncol(all$N) < 2) next
    two <- colnames(all$N)[c(2, 1)]
    part <- loose(f, samples = two)
    expect_true(all(rownames(all$N) %in% rownames(part$N)), label = basename(f))
    expect_identical(part$N[rownames(all$N), , drop = FALSE], all$N[, two, drop = FALSE],
                     label = basename(f))
    expect_identical(part$n[rownames(all$N), , drop = FALSE], all$n[, two, drop = FALSE],
                     label = basename(f))
  }
  hail <- file.path(dir, "hail_gatk_100samples_multiallelic.vcf")
  expect_identical(nrow(loose(hail)$N), 42L)
  expect_identical(nrow(loose(hail, samples = 1:2)$N), 533L)
})
