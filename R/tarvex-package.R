#' tarvex: subclone inference from multi-sample read counts
#'
#' The native routines are registered with R and called through `.C`.
#'
#' @useDynLib tarvex, .registration = TRUE
#' @keywords internal
"_PACKAGE"
