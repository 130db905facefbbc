# Builds the test shim (shim/shim.c) once per test run and loads it beside
# the installed package.  The shim forwards .C's addresses to the library's
# by-value routines; see the comment at the top of shim.c.

shim_build <- function() {
  lib <- system.file("libs", paste0("tarvex", .Platform$dynlib.ext),
                     package = "tarvex", mustWork = TRUE)
  dir <- tempfile("tarvex-shim-")
  dir.create(dir)
  file.copy(test_path("shim", "shim.c"), dir)
  out <- file.path(dir, paste0("tarvex_shim", .Platform$dynlib.ext))
  env <- sprintf("PKG_LIBS='%s -Wl,-rpath,%s'", lib, dirname(lib))
  r <- file.path(R.home("bin"), "R")
  log <- system2(r, c("CMD", "SHLIB", "-o", shQuote(out),
                      shQuote(file.path(dir, "shim.c"))),
                 env = env, stdout = TRUE, stderr = TRUE)
  if (!file.exists(out)) stop("test shim did not build:\n", paste(log, collapse = "\n"))
  dyn.load(out)
}

shim_dll <- shim_build()

# Calls shim_<.fn> with the given arguments (by address, as .C does).  The
# formal is dotted so that a named argument such as n = ... cannot match it.
shim <- function(.fn, ...) {
  .C(paste0("shim_", .fn), ..., PACKAGE = "tarvex_shim", NAOK = TRUE)
}
