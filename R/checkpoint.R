# Checkpoints of long runs.  A checkpoint is one RDS file: a list with the
# marker `format`, its `kind` ("sample" for tarvex_sample(), "select" for
# the chains of tarvex_select()), the data, the settings of the run, the
# records of the chains as they started (`start`) and as far as they have
# got (`chains`, see chain_record()).  From it a run goes on exactly as it
# would have without the interruption.
#
# Writes go to a temporary file in the same folder, which is then renamed
# over the old checkpoint: a rename within a file system is atomic, so a
# kill at any moment leaves either the old or the new checkpoint, whole.

checkpoint_format <- "tarvex checkpoint 1"

write_checkpoint <- function(x, path) {
  x$format <- checkpoint_format
  # Checked to be whole before it replaces the last good checkpoint, and
  # renamed at once even while the outputs of a command wait in a batch.
  write_rds_atomic(x, path, defer = FALSE)
}

read_checkpoint <- function(path, kind, call = rlang::caller_env(), arg = "checkpoint") {
  x <- tryCatch(readRDS(path), error = function(e) NULL, warning = function(w) NULL)
  if (!is.list(x) || !identical(x$format, checkpoint_format)) {
    input_error(arg, sprintf("'%s' is not a readable tarvex checkpoint (damaged, or written by something else).", path), call)
  }
  if (!identical(x$kind, kind)) {
    what <- c(sample = "`tarvex_sample()`", select = "`tarvex_select()`")
    input_error(arg, sprintf("'%s' is a checkpoint of %s, not of %s.", path,
                                      what[[x$kind]] %||% "another function", what[[kind]]), call)
  }
  x
}

# A checkpoint is continued only by the run that wrote it: same data, same
# settings, same chains at the start.
check_checkpoint_matches <- function(ck, head, path, call) {
  for (part in c("data", "settings", "job", "split", "start")) {
    if (!identical(ck[[part]], head[[part]])) {
      what <- c(data = "other data", settings = "other settings", job = "other settings",
                split = "another split of the reads", start = "other starting chains")[[part]]
      diff <- if (part %in% c("settings", "job")) {
        nm <- union(names(ck[[part]]), names(head[[part]]))
        bad <- nm[!vapply(nm, function(n) identical(ck[[part]][[n]], head[[part]][[n]]), TRUE)]
        sprintf(" (%s differ)", paste0("`", bad, "`", collapse = ", "))
      } else ""
      input_error("checkpoint", sprintf("'%s' was written by a run on %s%s; resume it with `tarvex_resume()` or choose another checkpoint.",
                                        path, what, diff), call)
    }
  }
  invisible(TRUE)
}

check_checkpoint_path <- function(path, call, folder = FALSE) {
  if (is.null(path)) return(NULL)
  if (!is.character(path) || length(path) != 1L || is.na(path) || !nzchar(path)) {
    input_error("checkpoint", "must be one path, or NULL for no checkpoint.", call)
  }
  path <- path.expand(path)
  if (folder) {
    if (file.exists(path) && !dir.exists(path)) {
      input_error("checkpoint", sprintf("'%s' is a file; a folder is needed here.", path), call)
    }
    dir.create(path, showWarnings = FALSE, recursive = TRUE)
    if (!dir.exists(path)) input_error("checkpoint", sprintf("cannot create the folder '%s'.", path), call)
  } else {
    if (dir.exists(path)) {
      input_error("checkpoint", sprintf("'%s' is a folder; a file is needed here.", path), call)
    }
    if (!dir.exists(dirname(path))) {
      input_error("checkpoint", sprintf("the folder of '%s' does not exist.", path), call)
    }
  }
  normalizePath(path, mustWork = FALSE)
}
