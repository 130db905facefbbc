# Writes the seed corpus of the VCF fuzz target: small VCF texts covering the
# conversion's cases (kept and skipped lines, every error), and a few long
# ones around the line limit and across the reader's block refills.
#
#   Rscript fuzz/make_corpus.R <folder>
out <- commandArgs(trailingOnly = TRUE)[1]
dir.create(out, showWarnings = FALSE, recursive = TRUE)

# The tests' builders of VCF texts.
env <- new.env()
sys.source(file.path("tests", "testthat", "helper-vcf-text.R"), envir = env)
cols <- env$vcf_columns
vcf <- env$vcf_text
long_row <- env$line_of_length
one <- env$one_sample_header

seeds <- list(
  two_samples = vcf(c("S1", "S2"), c("GT:AD:DP\t0/1:10,5:15\t0/0:7,0:7", "GT:AD\t0/1:0,0\t0/1:1,1")),
  one_sample = vcf("S1", c("GT:AD\t0/1:10,5", "GT:AD\t1/1:0,3", "GT:AD\t0/.:1,2,3")),
  crlf = vcf(c("S1", "S2"), c("AD:GT\t10,5:0/1\t7,0:0/0", "AD:GT\t1,1:0/1\t2,2:./."), eol = "\r\n"),
  own_format = vcf("S1", c("GT:AD:DP\t0/1:10,5:15", "GT:PL:DP\t0/1:20,1:15", "AD:DP\t3,4:7",
                           "AD:GT:AD\t1,1:0/1:5,6", "GT:ad\t0/1:1,1")),
  bad_ad = vcf("S1", c("GT:AD\t0/1:.", "GT:AD\t0/1:5", "GT:AD\t0/1:-1,3", "GT:AD\t0/1:2147483648,1",
                       "GT:AD\t0/1:2000000000,2000000000", "GT:AD\t0/1", "GT:AD\t0/1: 10,+5x",
                       "GT:AD\t0/1:99999999999999999999,1")),
  missing = vcf(c("S1", "S2", "S3"), c("GT:AD\t./.\t0/1:1,1\t0/1:1,1", "GT:AD\t0/1:1,1\t.|.\t0/1:1,1",
                                       "GT:AD:DP\t0/1:3,3:6\t./.:0,0:0\t.:1,1:2")),
  header_only = vcf(c("S1", "S2"), character()),
  empty = "",
  no_header = "chr1\t1\t.\tA\tC\t.\t.\t.\tGT:AD\t0/1:1,1\n",
  few_columns = paste0(paste(cols, collapse = "\t"), "\n"),
  field_count = vcf(c("S1", "S2"), c("GT:AD\t0/1:1,1\t0/1:1,1", "GT:AD\t0/1:1,1", "GT:AD\t1,1\t2,2\t3,3")),
  separators = paste0(paste(c(cols, "S1", "S2"), collapse = "\t"), "\t\n",
                      "\tchr1\t1\t.\tA\tC\t.\t.\t.\t:GT::AD:\t\t0/1::3,4:\t:0/0:1,0\t\n\n"),
  fits = paste0(one, long_row(49997), "\n", long_row(100), "\n"),
  too_long = paste0(one, long_row(100), "\n", long_row(49998), "\n"),
  long_header = paste0(strrep("#", 49998), "\n"),
  across_blocks = paste0(one, paste(vapply(1:7, function(i) long_row(9000 + 997 * i), ""),
                                    collapse = "\n"), "\n")
)
for (name in names(seeds)) writeBin(charToRaw(seeds[[name]]), file.path(out, name))
# a NUL byte ends a line's string; the rest of that line is dropped with it
writeBin(c(charToRaw(one), charToRaw("chr1\t1\t.\tA\tC\t.\t.\t.\tGT:AD\t0/1:1,1"), as.raw(0),
           charToRaw("junk\nchr1\t2\t.\tA\tC\t.\t.\t.\tGT:AD\t0/1:2,2\n")),
         file.path(out, "nul_byte"))
cat(length(seeds) + 1, "seeds written to", out, "\n")
