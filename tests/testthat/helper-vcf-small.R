# A small VCF file, in the tests and in the representative run of
# tools/valgrind.sh (which sources this file alone: it builds nothing).

# A VCF of two samples A and B: a line kept, a line without a genotype in
# A (left out), and a line with its FORMAT keys in another order; the
# converter's N is "15\t9", "6\t4".
write_small_vcf <- function(path) {
  writeLines(c("##fileformat=VCFv4.2",
               "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tA\tB",
               "1\t10\t.\tA\tC\t50\tPASS\t.\tGT:AD\t0/1:10,5\t0/1:7,2",
               "1\t20\t.\tG\tT\t50\tPASS\t.\tGT:AD\t./.:0,0\t0/1:7,2",
               "1\t30\t.\tG\tT\t50\tPASS\t.\tAD:GT\t3,3:0/1\t4,0:0/0"), path)
}
