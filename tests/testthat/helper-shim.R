# Builds a test shim (C or C++ files under shim/) once per test run, against the
# installed library and the header it installs, and loads it beside the
# package as the DLL `name`.  shim/shim.c forwards .C's addresses to the
# library's by-value routines; see the comment at the top of that file.

shim_build <- function(sources = "shim.c", name = "tarvex_shim") {
  lib <- system.file("libs", paste0("tarvex", .Platform$dynlib.ext),
                     package = "tarvex", mustWork = TRUE)
  dir <- tempfile(paste0(name, "-"))
  dir.create(dir)
  file.copy(test_path("shim", sources), dir)
  out <- file.path(dir, paste0(name, .Platform$dynlib.ext))
  include <- system.file("include", package = "tarvex", mustWork = TRUE)
  env <- c(sprintf("PKG_CPPFLAGS='-I%s'", include),
           sprintf("PKG_LIBS='%s -Wl,-rpath,%s'", lib, dirname(lib)))
  compiled <- sources[!grepl("[.]h$", sources)]
  r <- file.path(R.home("bin"), "R")
  log <- system2(r, c("CMD", "SHLIB", "-o", shQuote(out),
                      shQuote(file.path(dir, compiled))),
                 env = env, stdout = TRUE, stderr = TRUE)
  if (!file.exists(out)) stop(sources[1], " did not build:\n", paste(log, collapse = "\n"))
  dyn.load(out)
}

shim_dll <- shim_build()

# Calls shim_<.fn> with the given arguments (by address, as .C does).  The
# formal is dotted so that a named argument such as n = ... cannot match it.
shim <- function(.fn, ...) {
  .C(paste0("shim_", .fn), ..., PACKAGE = "tarvex_shim", NAOK = TRUE)
}
