#' The native entry points, for host scripts that call them through `.C`
#'
#' The sampler, the scores, the genotype distance and the VCF converter are
#' registered routines of the package's shared library. The R functions of
#' the package call them for you, with their arguments checked; host scripts
#' may also call them by name with [.C()]. R checks the number and the types
#' of the arguments of every such call, and nothing more: not their lengths,
#' nor their values. The routines themselves validate nothing, so a direct
#' caller must guarantee what the R functions check before every call:
#' every array has the length its dimensions give (`L`, `Z`: S x C; `theta`,
#' `w`: T x C; `M`, `p`, `n`, `N`, `depth_scale`: S x T; `pi`, `L_count`: C x
#' (Q + 1); `phi`, `N_sum`: T; `pi_dir`: Q), the values are in range (`0 <= Z
#' <= L <= Q`, column 1 of `L` and `Z` at 2, counts whole with `n <= N`,
#' positive weights, `p0` in (0, 1)), and the derived arrays are those of the
#' state (`w` from `theta`, `M` and `p` from `L`, `Z`, `w` and `p0`,
#' `L_count` the tally of `L`, `N_sum` the column sums of `N`).
#' [tarvex_init()] builds such a state. A call that breaks this may read or
#' write outside its arrays. Every matrix is a double (or, for the genotype
#' distance, integer) array in column-major order; dimensions are integers.
#'
#' \describe{
#'   \item{`fn_CNV_MCMC_1` (28 arguments)}{`pi_a, pi_b, pi_dir, Q, phi_a,
#'     phi_b, theta_a0, theta_a, p0_a, p0_b, C, pi, phi, L, Z, L_count, p0,
#'     theta, w, M, p, S, T, n, N, N_sum, depth_scale, n_iter`: runs
#'     `n_iter` sweeps of the sampler in place. `N_sum` is `colSums(N)`. A
#'     host RNG bracket (`GetRNGstate`, one draw, `PutRNGstate`) surrounds
#'     every draw.}
#'   \item{`fn_CNV_MCMC_2` (33 arguments)}{the 27 first arguments of
#'     `fn_CNV_MCMC_1`, then `n_test, N_test, reserved, depth_scale_test,
#'     loglik_test, n_iter`: the same sweeps, then the log-likelihood of the
#'     held-out counts under the final state in `loglik_test` (also when
#'     `n_iter` is 0). `reserved` is never read; pass a double, e.g. `0`.}
#'   \item{`fn_CNV_MCMC_1_held`, `fn_CNV_MCMC_2_held`}{the same arguments and
#'     the same chains, bit for bit, `.Random.seed` included, with the
#'     generator state read once at entry and written back once at return:
#'     several times faster. [tarvex_sample()] and [tarvex_select()] use
#'     them.}
#'   \item{`fn_CNV_MCMC_threaded` (30 arguments)}{the 27 first arguments of
#'     `fn_CNV_MCMC_1`, then `n_iter, threads, block_size` (integers): the
#'     sweeps of `fn_CNV_MCMC_1_held` on up to `threads` threads, in blocks of
#'     `block_size` loci (0: the library's choice), with every array and
#'     `.Random.seed` as `fn_CNV_MCMC_1_held` leaves them.}
#'   \item{`fn_eval_log_post` (26 arguments)}{`n, N, T, S, C, Q, pi,
#'     L_count, pi_dir, pi_b, pi_a, L, phi_a, phi_b, phi, w_dir, w, cap,
#'     cap_a, cap_b, frac, frac_a, frac_b, M, p, log_post` (note `T` before
#'     `S`): the unnormalised log posterior of a state in `log_post`. Its
#'     likelihood takes the Poisson mean of `N` as `0.5 * phi * M`, without
#'     `depth_scale`.}
#'   \item{`pbeta_test` (4 arguments)}{`a, b, x, result`: `result` =
#'     `pbeta(x, a, b, log.p = TRUE)`.}
#'   \item{`fn_sum_Z_1` (7 arguments)}{`S, K, n_perm, perm, Z1, Z2, z_dist`,
#'     integers but `z_dist`: the smallest number of mismatching subclone
#'     cells between `Z2` and `Z1` over the matchings in the rows of `perm`
#'     (0-based), `Inf` when `n_perm` is 0. Column 0 is not compared.
#'     [genotype_distance()] is the checked form.}
#'   \item{`export_N_n` (3 arguments)}{three paths: reads the allelic depths
#'     of a VCF file and writes the total and variant count matrices as
#'     tab-separated integers. An output path that names the input file
#'     (or the other output), under any spelling or through a link, is
#'     refused before any file is opened, and lines longer than 49998
#'     characters, newline included, stop it. [read_vcf_counts()] is the
#'     checked form.}
#' }
#'
#' @name tarvex-native
#' @examples
#' sim <- simulate_tarvex(S = 30, T = 2, C = 3, seed = 1)
#' d <- tarvex_data(sim$N, sim$n, sim$depth_scale)
#' st <- tarvex_init(d, C = 3)
#' h <- st$hyper
#' set.seed(2)
#' r <- .C("fn_CNV_MCMC_1", h$pi_a, h$pi_b, h$pi_dir, st$Q, h$phi_a, h$phi_b,
#'         h$theta_a0, h$theta_a, h$p0_a, h$p0_b, st$C,
#'         pi = st$pi, phi = st$phi, L = st$L, Z = st$Z,
#'         L_count = st$L_count, p0 = st$p0, theta = st$theta, w = st$w,
#'         M = st$M, p = st$p, st$S, st$T, d$n, d$N, d$N_sum, d$depth_scale,
#'         n_iter = 10L, PACKAGE = "tarvex")
#' r$w
NULL
