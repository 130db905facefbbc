% Please edit documentation in R/tarvex_report.R.
\name{tarvex_report}
\alias{tarvex_report}
\title{One HTML page with the results of a run}
\usage{
tarvex_report(
  x,
  path = "report.html",
  level = 0.9,
  title = NULL,
  variants_csv = "variants.csv",
  input = NULL
)
}
\arguments{
\item{x}{A fit from \code{\link[=tarvex_sample]{tarvex_sample()}} or a model choice from
\code{\link[=tarvex_select]{tarvex_select()}} (its final fit, when it has one, is reported too).}

\item{path}{The HTML file to write.}

\item{level}{Probability of the central intervals.}

\item{title}{Title of the page; by default one that names the input
file when it is known.}

\item{variants_csv}{Where, relative to the report, the variant table is
found as CSV for the links of the variant keys; \code{NULL} leaves the links
out.}

\item{input}{The input file (a VCF path), shown among the settings.}
}
\value{
\code{path}, invisibly.
}
\description{
Writes a single self-contained HTML file for the people who read the
results: the run's settings and versions, the tumour purity and the
proportions of every sample, the model-choice table (for a model choice),
the convergence verdict in words with the worst quantities, the pictures,
and the variant table, which can be searched and sorted in the browser.
Every picture is embedded as PNG data and the page's small script is
inline, so the file opens anywhere, with no network, and can be sent as it
is.  \verb{tarvex run} and \verb{tarvex select} write it as \code{report.html} beside
their other outputs.
}
\details{
The key of every variant links to its row of \code{variants_csv}, a path
relative to the report, as a fragment \verb{#row=<k>} of the CSV file (row 1 is
the header, so the first variant is row 2).  The table in the page shows
the same rows, numbered as in that file.
}
\examples{
sim <- simulate_tarvex(S = 30, T = 2, C = 3, seed = 1)
fit <- suppressWarnings(tarvex_sample(sim, C = 3, n_iter = 40, burn = 20,
                        seed = 2, chains = 2, progress = FALSE))
f <- tarvex_report(fit, tempfile(fileext = ".html"), variants_csv = NULL)
file.size(f)
}
\seealso{
\code{\link[=tarvex_variants]{tarvex_variants()}}, \code{\link[=tarvex_diagnostics]{tarvex_diagnostics()}}, \code{\link[=plot.tarvex_fit]{plot.tarvex_fit()}}.
}
