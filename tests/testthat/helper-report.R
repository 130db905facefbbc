# Fixtures of the tests of the HTML report.

# A small fit of simulated data whose sample names and variant keys hold
# characters that HTML and JSON must escape.
report_fit <- function(names = c("T<1>", "T&\"2\""), S = 24, seed = 3) {
  sim <- simulate_tarvex(S = S, T = 2, C = 3, seed = seed, phi = 150,
                         w = rbind(c(0.3, 0.5, 0.2), c(0.2, 0.3, 0.5)))
  colnames(sim$N) <- colnames(sim$n) <- names
  keys <- sprintf("chr1:%d:A:T", 1000 * seq_len(S))
  keys[2] <- "chr1:2000:A:<script>"
  rownames(sim$N) <- rownames(sim$n) <- keys
  dimnames(sim$depth_scale) <- dimnames(sim$N)
  suppressWarnings(
    tarvex_sample(sim, C = 3, n_iter = 60, burn = 40, seed = 1, chains = 2, progress = FALSE),
    classes = "tarvex_convergence_warning")
}

# The headless browser, or "" when there is none.
report_chromium <- function() {
  for (b in c("chromium", "chromium-browser", "google-chrome")) {
    p <- Sys.which(b)
    if (nzchar(p)) return(unname(p))
  }
  ""
}

# Runs the browser on `file` with `args`; returns its standard output and
# standard error.
report_browse <- function(file, args) {
  out <- tempfile()
  err <- tempfile()
  on.exit(unlink(c(out, err)))
  # Root needs --no-sandbox; a profile of its own keeps runs apart.
  profile <- tempfile("chromium-profile-")
  on.exit(unlink(profile, recursive = TRUE), add = TRUE)
  # The browser is no part of a sanitizer build: it runs without the
  # sanitizer runtime that the suite may preload.
  status <- system2("env", c("-u", "LD_PRELOAD", "-u", "ASAN_OPTIONS", "-u", "UBSAN_OPTIONS",
                                 "-u", "LSAN_OPTIONS", "timeout", "120", report_chromium(),
                                 "--headless", "--no-sandbox",
                                 "--disable-gpu", "--hide-scrollbars", "--no-first-run",
                                 paste0("--user-data-dir=", profile), args,
                                 paste0("file://", normalizePath(file))),
                    stdout = out, stderr = err)
  list(status = status, stdout = readLines(out, warn = FALSE), stderr = readLines(err, warn = FALSE))
}

# A copy of the report `file` with a probe: a script at the start of the
# head that records every error and console error, and one after the
# page's own script that sorts and filters the variant table the way a
# reader would (clicks on headers, typing into the filter) and writes what
# the table showed into <pre id="probe">, one "name<TAB>value" per line.
report_probe_copy <- function(file, filter) {
  html <- readLines(file, warn = FALSE)
  catcher <- paste0(
    "<script>window.__errors = [];",
    "window.addEventListener('error', function (e) { __errors.push(e.message); });",
    "var __ce = console.error; console.error = function () {",
    "__errors.push(Array.prototype.join.call(arguments, ' ')); __ce.apply(console, arguments); };",
    "</script>")
  probe <- paste0("<script>(function () {
  var out = [];
  function put(k, v) { out.push(k + '\\t' + v); }
  var tb = document.querySelector('#vtable tbody');
  var ths = document.querySelectorAll('#vtable thead th');
  function col(i) { return Array.prototype.map.call(tb.rows, function (r) { return r.cells[i].textContent; }).join('|'); }
  function find(label) { for (var i = 0; i < ths.length; i++) if (ths[i].textContent === label) return i; return -1; }
  put('rows', tb.rows.length);
  put('hrefs', Array.prototype.map.call(tb.rows, function (r) { return r.cells[1].querySelector('a').getAttribute('href'); }).join('|'));
  var d = find('depth sample1');
  ths[d].click(); put('depth_asc', col(0)); put('depth_asc_sort', ths[d].getAttribute('aria-sort'));
  ths[d].click(); put('depth_desc', col(0)); put('depth_desc_sort', ths[d].getAttribute('aria-sort'));
  ths[find('variant')].click(); put('key_asc', col(1));
  var f = document.getElementById('vfilter');
  f.value = '", filter, "'; f.dispatchEvent(new Event('input'));
  put('filtered', col(1)); put('count', document.getElementById('vcount').textContent);
  f.value = ''; f.dispatchEvent(new Event('input')); put('rows_after', tb.rows.length);
  put('errors', window.__errors.join(' || '));
  var pre = document.createElement('pre'); pre.id = 'probe'; pre.textContent = out.join('\\n');
  document.body.appendChild(pre);
})();</script>")
  i <- match("<head>", html)
  j <- max(which(html == "</body>"))
  html <- c(html[seq_len(i)], catcher, html[(i + 1L):(j - 1L)], probe, html[j:length(html)])
  f <- file.path(dirname(file), "report-probe.html")
  writeLines(html, f, useBytes = TRUE)
  f
}

# The probe's lines from a dumped DOM, as a named character vector.
report_probe_values <- function(dom) {
  dom <- paste(dom, collapse = "\n")
  body <- regmatches(dom, regexpr("(?s)<pre id=\"probe\">.*?</pre>", dom, perl = TRUE))
  if (!length(body)) return(character(0))
  body <- sub("(?s)^<pre id=\"probe\">(.*)</pre>$", "\\1", body, perl = TRUE)
  lines <- strsplit(body, "\n", fixed = TRUE)[[1]]
  kv <- strsplit(lines, "\t", fixed = TRUE)
  stats::setNames(vapply(kv, function(x) if (length(x) > 1L) x[2] else "", ""),
                  vapply(kv, `[`, "", 1L))
}

# Width and height of a PNG file, from its header.
report_png_size <- function(f) {
  b <- readBin(f, "raw", 24L)
  be <- function(x) sum(as.integer(x) * 256^(3:0))
  c(be(b[17:20]), be(b[21:24]))
}
