# "90" for 0.9, "97.5" for 0.975.
level_label <- function(level) format(100 * level, trim = TRUE, drop0trailing = TRUE)
