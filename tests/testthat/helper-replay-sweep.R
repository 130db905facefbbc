# Plain-R transcription of one sweep of the sampler: the eleven updates in
# their fixed order, p0 read by each from the state as the step before
# left it.

r_sweep <- function(st) {
  st <- r_update_Z(st)
  st <- r_update_L(st)
  st <- r_update_phi(st)
  st <- r_update_theta_p0(st)
  st <- r_update_pi(st)
  st <- r_update_multi_Z(st)
  st <- r_update_multi_L(st)
  st <- r_update_phi(st)
  st <- r_update_multi_theta_p0(st)
  st <- r_update_pi(st)
  r_update_L_Z(st)
}

r_sweeps <- function(st, k) {
  for (i in seq_len(max(k, 0))) st <- r_sweep(st)
  st
}
