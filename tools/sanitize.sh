#!/usr/bin/env bash
# Runs the whole test suite against a build of tarvex instrumented with
# AddressSanitizer and UndefinedBehaviorSanitizer, and fails on any report.
#
#   bash tools/sanitize.sh [test directory]
#
# The package is compiled from a copy of the source tree (so no instrumented
# object file is left in src/ for a normal build to pick up) with the flags of
# a private Makevars file, and installed into .lib-sanitize/.  R itself is
# not instrumented, so the ASan runtime is preloaded into it: it must come
# first in the process for the instrumented library to load at all.
#
# What the run can and cannot see:
#   - scratch memory of the library (std::vector and friends) comes from
#     malloc, which ASan intercepts: any overrun, use after free or double
#     free there is reported;
#   - the arrays that .C hands over are R vectors.  R serves small vectors
#     from its own pages, where ASan sees no boundaries, and large ones from
#     malloc, where it does.  So R's own guard is switched on as well
#     (R_C_BOUNDS_CHECK=yes): .C then copies every argument between guard
#     bytes and raises an error naming the argument when a call wrote outside
#     it;
#   - the runtime stays in the environment of every process that the tests
#     start, so R processes started by the tests (the workers of the
#     parallel model choice) load the instrumented library too.  The
#     compilers of the shim build are started without it (the private
#     Makevars file wraps them in env -u LD_PRELOAD); the small programs
#     that remain (sh, sed, make) run with it, harmlessly, but the stricter
#     string checks are left off because make trips them;
#   - LeakSanitizer checks every R process at exit.  R frees or keeps
#     reachable what it allocates, so any block left unreachable at exit is
#     a leak (a scratch buffer skipped by an error exit, say).  The small
#     programs leak by design at exit; the suppression file names their
#     folders (anchored: /usr/bin/, /bin/; R itself runs from
#     /usr/lib/R/bin/exec/).  So does it name the font and graphics
#     libraries that R's graphics devices load (the plotting tests): they
#     keep caches for the life of the process by design, and the library
#     calls none of them; and the C library's resolver, whose name lookups
#     (the sockets of parallel workers) keep a reply buffer for the life of
#     the thread.  TARVEX_SANITIZE_LEAKS=0 switches the check off
#     (detect_leaks=0);
#   - any UBSan finding aborts the process (-fno-sanitize-recover), any ASan
#     finding too (halt_on_error), and every report also goes to a log file
#     under the run's log folder, which is searched afterwards.
# The test shim (tests/testthat/shim/shim.c), compiled by the tests with
# R CMD SHLIB, inherits the same private Makevars file and so is instrumented
# too.  Exit status: 0 when the tests pass and nothing was reported.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
TESTS="${1:-tests/testthat}"

ASAN_RT="$(gcc -print-file-name=libasan.so)"
[ -e "$ASAN_RT" ] || { echo "sanitize: no ASan runtime from gcc"; exit 1; }
ASAN_RT="$(readlink -f "$ASAN_RT")"

WORK="$(mktemp -d /tmp/tarvex-sanitize.XXXXXX)"
LOGS="$WORK/logs"
SRC="$WORK/src"
LIB="$ROOT/.lib-sanitize"
mkdir -p "$LOGS" "$SRC"
rm -rf "$LIB" && mkdir -p "$LIB"

# The source tree without build products, libraries or version control.
tar -C "$ROOT" --exclude=.git --exclude='.lib*' --exclude='*.o' \
  --exclude='*.so' --exclude='*.Rcheck' --exclude=./fuzz/build -cf - . |
  tar -C "$SRC" -xf -

SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# The compilers drop the preloaded runtime (see below) for themselves and
# the assembler and linker that they start.
cat >"$WORK/Makevars" <<MAKEVARS
CC = env -u LD_PRELOAD $(R CMD config CC)
CXX = env -u LD_PRELOAD $(R CMD config CXX)
CXX17 = env -u LD_PRELOAD $(R CMD config CXX17)
CFLAGS = -g -O1 $SAN
CXXFLAGS = -g -O1 $SAN
CXX17FLAGS = -g -O1 $SAN
LDFLAGS = $SAN
MAKEVARS
export R_MAKEVARS_USER="$WORK/Makevars"

# The load test of R CMD INSTALL would run without the preloaded runtime.
if ! R CMD INSTALL --no-multiarch --no-test-load --library="$LIB" "$SRC" \
    >"$WORK/install.log" 2>&1; then
  cat "$WORK/install.log"
  echo "sanitize: the instrumented build failed"
  exit 1
fi

printf 'leak:%s\n' ^/usr/bin/ ^/bin/ \
  libfontconfig.so libfreetype.so libcairo.so libpango libharfbuzz.so \
  libglib-2.0.so libgobject-2.0.so libX11.so libpng16.so libtiff.so \
  libjpeg.so __res_context_send >"$WORK/lsan.supp"
LEAKS=1
[ "${TARVEX_SANITIZE_LEAKS:-1}" = 0 ] && LEAKS=0
export LSAN_OPTIONS="suppressions=$WORK/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=$LEAKS:halt_on_error=1:abort_on_error=0:exitcode=86:detect_stack_use_after_return=1:check_initialization_order=1:log_path=$LOGS/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=87:log_path=$LOGS/ubsan"
export R_C_BOUNDS_CHECK=yes
export TARVEX_SANITIZE=1

status=0
LD_PRELOAD="$ASAN_RT" R_LIBS="$LIB" Rscript tools/run_tests.R "$TESTS" \
  2>&1 | tee "$WORK/tests.log" || status=$?
[ "$status" -eq 0 ] && status=${PIPESTATUS[0]}

# A log whose only content is LeakSanitizer's own breakdown ("Tracer caught
# signal", which happens in worker processes that are killed or stopped
# while the leak check walks their threads) holds no finding: it is shown,
# but does not fail the run.  Any other log is a finding.
found=0
if compgen -G "$LOGS/*" >/dev/null; then
  for f in "$LOGS"/*; do
    echo "== $f"; cat "$f"
    if grep -q 'LeakSanitizer has encountered a fatal error' "$f" &&
       ! grep -Eq 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY:' "$f"; then
      echo "(the leak check could not run in this process; no finding)"
    else
      found=1
    fi
  done
fi
if grep -Eq 'ERROR: AddressSanitizer|runtime error:|array over-run|array under-run' "$WORK/tests.log"; then
  found=1
fi

if [ "$found" -ne 0 ]; then
  echo "sanitize: sanitizer or bounds-check report (logs in $LOGS)"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "sanitize: test run failed with status $status"
  exit 1
fi
rm -rf "$WORK"
echo "sanitize: no sanitizer report"
