# export_N_n: the two matrices written for small VCF texts, byte for byte.

test_that("kept lines give ref + alt and alt, tab-separated, in input order", {
  two <- c("S1", "S2")
  cases <- list(
    list("two samples", vcf_text(two, c("GT:AD:DP\t0/1:10,5:15\t0/0:7,0:7")),
         "15\t7\n", "5\t0\n"),
    list("one sample", vcf_text("S1", c("GT:AD\t0/1:10,5", "GT:AD\t1/1:0,3")),
         "15\n3\n", "5\n3\n"),
    list("AD 0,0 skips the line, 0,3 passes",
         vcf_text(two, c("GT:AD\t0/1:0,0\t0/1:9,9", "GT:AD\t0/1:0,3\t0/1:1,1")),
         "3\t2\n", "3\t1\n"),
    list("missing genotype alone, in any column",
         vcf_text(c("S1", "S2", "S3"),
                  c("GT:AD\t./.\t0/1:1,1\t0/1:1,1", "GT:AD\t0/1:1,1\t.|.\t0/1:1,1",
                    "GT:AD\t0/1:1,1\t0/1:1,1\t./.", "GT:AD\t0/1:1,2\t0/1:3,4\t0/1:5,6")),
         "3\t7\t11\n", "2\t4\t6\n"),
    list("missing GT sub-field skips even with further sub-fields",
         vcf_text(two, c("GT:AD:DP:GQ\t0/1:3,3:6:9\t./.:0,0:0:.", "GT:AD\t0/1:2,2\t.|.:5,5")),
         "", ""),
    list("half-called and single-dot genotypes are kept",
         vcf_text(c("S1", "S2", "S3", "S4"), c("GT:AD\t0/.:1,1\t.:2,2\t1|1:0,3\t./1:4,0")),
         "2\t4\t3\t4\n", "1\t2\t3\t0\n"),
    list("three AD values: ref and first alt",
         vcf_text("S1", "GT:AD\t1/2:10,3,2"), "13\n", "3\n"),
    list("only the column header counts samples",
         paste0("##a\tb\tc\n##d\n", vcf_text(two, "GT:AD\t0/1:1,2\t0/1:3,4")),
         "3\t7\n", "2\t4\n"),
    list("sub-fields follow their own FORMAT",
         vcf_text(two, c("GT:AD:DP\t0/1:10,5:15\t0/0:7,0:7", "AD:GT\t10,5:0/1\t7,0:0/0",
                         "AD:GT\t1,1:./.\t2,2:0/1")),
         "15\t7\n15\t7\n", "5\t0\n5\t0\n"),
    list("header only: two empty files", vcf_text(two), "", ""),
    list("CRLF line ends, GT last in FORMAT",
         vcf_text(two, c("AD:GT\t10,5:0/1\t7,0:0/0", "AD:GT\t1,1:0/1\t2,2:./."), eol = "\r\n"),
         "15\t7\n", "5\t0\n"),
    list("a FORMAT without AD has no depths, even after one with AD",
         vcf_text("S1", c("GT:AD:DP\t0/1:10,5:15", "GT:PL:DP\t0/1:20,1:15", "GT:AD\t0/1:2,1")),
         "15\n3\n", "5\n1\n"),
    list("a FORMAT without GT checks no genotype",
         vcf_text("S1", c("AD:DP\t3,4:7", "AD\t./.:1,1", "DP:AD\t./.:2,2")), "7\n4\n", "4\n2\n"),
    list("the last occurrence of a key counts; keys are case-sensitive",
         vcf_text("S1", c("AD:GT:AD\t1,1:0/1:5,6", "GT:ad\t0/1:1,1", "GT:AD:GT\t./.:1,2:0/1")),
         "11\n3\n", "6\n2\n"),
    list("an AD that is not two depths skips the line",
         vcf_text("S1", c("GT:AD\t0/1:.", "GT:AD\t0/1:5", "GT:AD\t0/1:a,b", "GT:AD\t0/1:-1,3",
                          "GT:AD\t0/1:3,-1", "GT:AD\t0/1:2147483648,1",
                          "GT:AD\t0/1:2000000000,2000000000", "GT:AD\t0/1", "GT:AD:DP\t0/1::7",
                          "GT:AD\t0/1:2147483646,1", "GT:AD\t0/1: 10,+5junk")),
         "2147483647\n15\n", "1\n5\n"),
    list("runs of separators are one, at either end none",
         paste0(paste(c(vcf_columns, "S1", "S2"), collapse = "\t"), "\t\n",
                "\tchr1\t1\t.\tA\tC\t.\t.\t.\t:GT::AD:\t\t0/1::3,4:\t:0/0:1,0\t\n"),
         "7\t1\n", "4\t0\n"),
    list("a line of 49997 characters is read",
         paste0(one_sample_header, line_of_length(49997), "\n"), "15\n", "5\n")
  )
  for (cs in cases) {
    got <- run_export(cs[[2]])
    expect_identical(got, list(ok = TRUE, message = "files are generated!\n",
                               N = cs[[3]], n = cs[[4]]), label = cs[[1]])
    expect_identical(r_export(cs[[2]]), got, label = paste("transcription:", cs[[1]]))
  }
})

test_that("a file that does not fit stops the call and leaves both outputs empty", {
  hdr <- paste(c(vcf_columns, "S1", "S2"), collapse = "\t")
  ok_line <- "chr1\t1\t.\tA\tC\t.\t.\t.\tGT:AD\t0/1:1,1\t0/1:2,2"
  long <- line_of_length(49998)
  cases <- list(
    list("", "no column header line (starting with #) !\n"),
    list(paste0(ok_line, "\n", hdr, "\n"), "no column header line (starting with #) !\n"),
    list("##fileformat=VCFv4.2\n", "column header has fewer than 10 fields !\n"),
    list(paste0(paste(vcf_columns, collapse = "\t"), "\n"),
         "column header has fewer than 10 fields !\n"),
    list(paste0(hdr, "\n", ok_line, "\n", sub("\t0/1:2,2$", "", ok_line), "\n"),
         "line 3 has 10 fields, column header has 11 !\n"),
    list(paste0(hdr, "\n", ok_line, "\t0/1:3,3\n"), "line 2 has 12 fields, column header has 11 !\n"),
    list(paste0(hdr, "\n", ok_line, "\n", substr(ok_line, 1, 20)),
         "line 3 has 9 fields, column header has 11 !\n"),
    list(paste0(hdr, "\n", ok_line, "\n\n"), "line 3 has 0 fields, column header has 11 !\n"),
    list(paste0(hdr, "\n", ok_line, "\n", long, "\n"),
         sprintf("Encountered line longer than %d characters, newline included:\n%s\n\nEnding ...\n", 49998L,
                 substr(paste0(long, "\n"), 1, 49999))),
    list(paste0(strrep("#", 49998), "\n"),
         sprintf("Encountered line longer than %d characters, newline included:\n%s\n\nEnding ...\n", 49998L,
                 paste0(strrep("#", 49998), "\n")))
  )
  # R shows the first 999 characters of an error message; compare a prefix
  # so that a failure does not print a whole line
  clip <- function(res) { res$message <- substr(res$message, 1, 120); res }
  for (cs in cases) {
    expected <- list(ok = FALSE, message = cs[[2]], N = "", n = "")
    expect_identical(clip(run_export(cs[[1]])), clip(expected), label = substr(cs[[2]], 1, 60))
    expect_identical(clip(r_export(cs[[1]])), clip(expected),
                     label = paste("transcription:", substr(cs[[2]], 1, 60)))
  }
})

test_that("an unopenable path stops with file open error and creates what it can", {
  dir <- tempfile("vcf-open-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  vcf <- file.path(dir, "in.vcf")
  write_bytes(vcf, vcf_text("S1", "GT:AD\t0/1:1,1"))
  N <- file.path(dir, "N.txt")
  n <- file.path(dir, "n.txt")
  nowhere <- file.path(dir, "no-such-folder", "x.txt")
  opened <- function(...) { write_bytes(N, "junk"); write_bytes(n, "junk"); export_paths(...) }
  open_error <- "file open error !\n"
  expect_identical(opened(file.path(dir, "absent.vcf"), N, n),
                   list(ok = FALSE, message = open_error, N = "", n = ""))
  expect_identical(opened(vcf, nowhere, n), list(ok = FALSE, message = open_error, N = NA_character_, n = ""))
  expect_identical(opened(vcf, N, nowhere), list(ok = FALSE, message = open_error, N = "", n = NA_character_))
  # a folder opens for reading on some systems, but cannot be read
  expect_identical(opened(dir, N, n)[c("ok", "N", "n")], list(ok = FALSE, N = "", n = ""))
  if (.Platform$OS.type == "unix") {
    expect_identical(opened(dir, N, n)$message, "file read error !\n")
  }
  # a write that fails (a full device) is an error, not a short matrix
  if (file.exists("/dev/full")) {
    expect_identical(opened(vcf, N, "/dev/full")[c("ok", "message", "N")],
                     list(ok = FALSE, message = "file write error !\n", N = ""))
  }
  # a path of any length
  deep <- file.path(dir, strrep("d", 200), strrep("e", 200))
  dir.create(deep, recursive = TRUE)
  long_vcf <- file.path(deep, paste0(strrep("v", 200), ".vcf"))
  file.copy(vcf, long_vcf)
  expect_identical(export_paths(long_vcf, file.path(deep, "N"), file.path(deep, "n")),
                   list(ok = TRUE, message = "files are generated!\n", N = "2\n", n = "1\n"))
})

test_that("sample and FORMAT fields of any length are read", {
  keys <- paste0("K", 1:3000)
  fmt <- paste(c(keys, "GT", "AD"), collapse = ":")
  sample <- paste(c(rep("9", 3000), "0/1", "12,34"), collapse = ":")
  got <- run_export(vcf_text(c("S1", "S2"), paste(fmt, sample, sample, sep = "\t")))
  expect_identical(got, list(ok = TRUE, message = "files are generated!\n",
                             N = "46\t46\n", n = "34\t34\n"))
})

test_that("readNextLine returns each line with its terminator, then the end", {
  got <- read_lines_shim("ab\tc\nx\r\n\nlast")
  expect_identical(got$strings, c("ab\tc\n", "x\r\n", "\n", "last", ""))
  expect_identical(got$ends, c(FALSE, FALSE, FALSE, FALSE, TRUE))
  expect_identical(read_lines_shim(""), list(strings = "", ends = TRUE))
  # a NUL ends the string; the rest of that line is consumed with it
  got <- read_lines_shim(c(charToRaw("ab"), as.raw(0), charToRaw("cd\nef\n")))
  expect_identical(got$strings, c("ab", "ef\n", ""))
  fits <- paste0(strrep("a", 49997), "\n")
  expect_identical(read_lines_shim(paste0(fits, "z"))$strings, c(fits, "z", ""))
  err <- tryCatch(read_lines_shim(paste0(strrep("a", 49998), "\n")),
                  error = function(e) conditionMessage(e))
  expect_identical(substr(err, 1, 120),
                   substr(paste0("Encountered line longer than 49998 characters, newline included:\n", strrep("a", 49998)), 1, 120))
  expect_gt(nchar(err), 900)
})
