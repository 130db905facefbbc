# Writes the seed corpus of the reader's fuzz target: VCF texts covering the
# reading rules and the forms of the counts, each behind the byte that
# chooses how the target hands it to the reader (0: as it is, 1: BGZF-
# compressed, 2: as BCF), and, when Debian's bgzip and bcftools are there,
# the raw bytes of bgzipped and BCF copies (byte 0).
#
#   Rscript fuzz/make_reader_corpus.R <folder>
out <- commandArgs(trailingOnly = TRUE)[1]
dir.create(out, showWarnings = FALSE, recursive = TRUE)
testthat_helper <- file.path("tests", "testthat", "helper-reader.R")
env <- new.env()
sys.source(testthat_helper, envir = env)

texts <- list(
  fixture = paste0(paste(env$reader_vcf_lines(), collapse = "\n"), "\n"),
  tiers = paste0(paste(c(
    "##fileformat=VCFv4.1",
    '##FORMAT=<ID=DP,Number=1,Type=Integer,Description="d">',
    sprintf('##FORMAT=<ID=%s,Number=2,Type=Integer,Description="t">', c("AU", "CU", "GU", "TU")),
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tNORMAL\tTUMOR",
    "1\t10\t.\tT\tG\t.\tPASS\t.\tDP:AU:CU:GU:TU\t30:0,0:0,0:1,1:29,29\t44:0,0:0,10:14,15:30,31",
    "1\t20\t.\tGA\tG\t.\tPASS\t.\tDP:DP2:TAR:TIR:TOR\t40:40:38,39:0,0:2,2\t50:50:20,21:26,27:4,4"),
    collapse = "\n"), "\n"),
  rdad = paste0(paste(c(
    "##fileformat=VCFv4.1",
    '##FORMAT=<ID=GT,Number=1,Type=String,Description="g">',
    '##FORMAT=<ID=RD,Number=1,Type=Integer,Description="r">',
    '##FORMAT=<ID=AD,Number=1,Type=Integer,Description="a">',
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tNORMAL\tTUMOR",
    "1\t10\t.\tA\tG\t.\tPASS\t.\tGT:RD:AD\t0/0:40:1\t0/1:59:56",
    "1\t11\t.\tA\tG,T\t.\tq10;LowQual\t.\tGT:RD:AD\t./.:.:.\t1/2:5:3,4"), collapse = "\n"), "\n"),
  odd = paste0(paste(c(
    "##fileformat=VCFv4.2",
    '##FORMAT=<ID=AD,Number=R,Type=Float,Description="a">',
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1",
    "1\t5\trs1\tA\tC\t.\t.\tX=1\tGT:AD\t0|1:3.0,2",
    "1\t5\trs\a2\tA\tG\t.\tPASS;\t.\tGT:AD\t0|1:4,2",
    "1\t6\t.\tA\t.\t.\t.\t.\tGT:AD\t0:3",
    "1\t7\t.\tA\t<*>\t.\t.\t.\tAD:GT\t3,0:0/0\r",
    "2\t8\t.\tAC\tA,*\t.\t.\t.\tGT:AD:ZZ\t1/2:1,2,3:x"), collapse = "\n"), "\n")
)
k <- 0L
put <- function(name, bytes) {
  writeBin(bytes, file.path(out, name))
  k <<- k + 1L
}
for (name in names(texts)) {
  for (mode in 0:2) put(sprintf("%s-%d", name, mode), c(as.raw(mode), charToRaw(texts[[name]])))
}
tmp <- tempfile("reader-corpus-")
dir.create(tmp)
vcf <- file.path(tmp, "a.vcf")
writeBin(charToRaw(texts$fixture), vcf)
if (nzchar(Sys.which("bgzip"))) {
  system2("bgzip", c("-f", "-k", vcf))
  gz <- paste0(vcf, ".gz")
  put("fixture-bgzf-raw", c(as.raw(0), readBin(gz, "raw", file.size(gz))))
}
if (nzchar(Sys.which("bcftools"))) {
  bcf <- file.path(tmp, "a.bcf")
  system2("bcftools", c("view", "-Ob", "-o", bcf, vcf), stderr = FALSE)
  if (file.exists(bcf)) put("fixture-bcf-raw", c(as.raw(0), readBin(bcf, "raw", file.size(bcf))))
}
unlink(tmp, recursive = TRUE)
cat(k, "seeds written to", out, "\n")
