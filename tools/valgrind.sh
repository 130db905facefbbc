#!/usr/bin/env bash
# Runs tools/valgrind-run.R (every entry point once, a short chain, a
# conversion and its error exits) in an R started under valgrind's memcheck,
# against a plain build of tarvex installed into .lib-valgrind/.
#
#   bash tools/valgrind.sh
#
# Fails on any memcheck error (invalid read or write, use of an uninitialised
# value, bad free) and on any leak (definite, indirect or possible) whose
# allocation stack passes through the library.  R's own leaks are not the
# library's business: R keeps much of its memory until exit and frees some
# of it never, so those loss records are ignored, and tools/valgrind-R.supp
# silences the few memcheck reports that come from R, its libraries and the C
# library (a thread's storage kept in its cache of thread stacks) on
# this platform.  Exit status 0 means a clean run.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
WORK="$(mktemp -d /tmp/tarvex-valgrind.XXXXXX)"
LIB="$ROOT/.lib-valgrind"
rm -rf "$LIB" && mkdir -p "$LIB" "$WORK/src"
tar -C "$ROOT" --exclude=.git --exclude='.lib*' --exclude='*.o' \
  --exclude='*.so' --exclude='*.Rcheck' --exclude=./fuzz/build -cf - . |
  tar -C "$WORK/src" -xf -
if ! R CMD INSTALL --no-multiarch --library="$LIB" "$WORK/src" \
    >"$WORK/install.log" 2>&1; then
  cat "$WORK/install.log"; echo "valgrind: the build failed"; exit 1
fi

VG="valgrind --error-exitcode=1 --track-origins=yes --leak-check=full"
VG="$VG --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=none"
VG="$VG --suppressions=$ROOT/tools/valgrind-R.supp --log-file=$WORK/valgrind.log"
# R's own guard on the .C arguments as well: valgrind cannot see the bounds
# of the small vectors that R serves from its own pages.
export R_C_BOUNDS_CHECK=yes
status=0
R_LIBS="$LIB" R -d "$VG" --vanilla --no-echo -f tools/valgrind-run.R \
  >"$WORK/run.log" 2>&1 || status=$?
cat "$WORK/run.log"

# Loss records whose allocation stack names the library.
own_leaks="$(awk '
  /are (definitely|indirectly|possibly) lost in loss record/ { rec = $0; keep = 1; next }
  keep && /^==[0-9]+== *$/ { if (rec ~ /tarvex/) print rec; keep = 0; rec = ""; next }
  keep { rec = rec "\n" $0 }
' "$WORK/valgrind.log")"
errors="$(grep -E 'ERROR SUMMARY' "$WORK/valgrind.log" | tail -1)"
echo "valgrind: $errors"
grep -E 'definitely lost:|indirectly lost:|possibly lost:' "$WORK/valgrind.log" |
  sed 's/^==[0-9]*== */valgrind: (all of R) /'

fail=0
if [ "$status" -ne 0 ] || ! grep -q 'valgrind-run: done' "$WORK/run.log"; then
  echo "valgrind: the run failed (status $status)"; fail=1
fi
if ! grep -q 'ERROR SUMMARY: 0 errors' "$WORK/valgrind.log"; then
  grep -E -A25 '^==[0-9]+== (Invalid|Conditional|Use of|Syscall|Mismatched|Source and)' \
    "$WORK/valgrind.log" | head -200
  fail=1
fi
if [ -n "$own_leaks" ]; then
  echo "valgrind: leaks from the library:"; echo "$own_leaks"; fail=1
fi
if [ "$fail" -ne 0 ]; then
  echo "valgrind: FAILED (log in $WORK/valgrind.log)"; exit 1
fi
rm -rf "$WORK"
echo "valgrind: clean (no memcheck error, no leak from the library)"
