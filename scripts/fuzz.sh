#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan+UBSan) in their own build directory and runs
# each in turn for a budget, then reports per target: executions per second, coverage, findings.
#
#   scripts/fuzz.sh [build-dir]        FUZZ_SECONDS (default 300) per target
#   FUZZ_TARGETS="answer_head error_document" narrows the run; FUZZ_JOBS sets build parallelism.
#
# The committed corpora in tests/fuzz/corpus/<target>/ are read, never written: what a run
# learns goes to <build-dir>/corpus/<target>/, findings to <build-dir>/findings/<target>/.
# A finding, once fixed, is committed as a regression input to tests/fuzz/crashers/<target>/.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-fuzz}
SECONDS_PER_TARGET=${FUZZ_SECONDS:-300}
JOBS=${FUZZ_JOBS:-$(nproc)}
CC=${CC:-clang-15}
CXX=${CXX:-clang++-15}
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

if [ ! -f "$BUILD/build.ninja" ]; then
  CC=$CC CXX=$CXX cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQPT_FUZZ=ON "${LAUNCHER[@]}"
fi
cmake --build "$BUILD" -j "$JOBS"

TARGETS=${FUZZ_TARGETS:-$(cd "$BUILD/fuzz" && ls fuzz_* | sed 's/^fuzz_//')}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

report=()
found=0
for t in $TARGETS; do
  work="$BUILD/corpus/$t"
  findings="$BUILD/findings/$t"
  log="$BUILD/logs/$t.log"
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  stamp="$BUILD/logs/$t.started"
  touch "$stamp"
  seeds=("$ROOT/tests/fuzz/corpus/$t")
  [ -d "$ROOT/tests/fuzz/crashers/$t" ] && seeds+=("$ROOT/tests/fuzz/crashers/$t")
  echo "== $t: ${SECONDS_PER_TARGET}s"
  # Each target runs alone and niced: the machine is shared. A finding ends its run.
  nice -n 10 "$BUILD/fuzz/fuzz_$t" "$work" "${seeds[@]}" \
    -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2560 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1 || true
  stats=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  runs=$(grep -oP 'stat::number_of_executed_units:\s*\K[0-9]+' "$log" || echo "?")
  eps=$(grep -oP 'stat::average_exec_per_sec:\s*\K[0-9]+' "$log" || echo "?")
  cov=$(echo "$stats" | grep -oP 'cov: \K[0-9]+' || echo "?")
  ft=$(echo "$stats" | grep -oP 'ft: \K[0-9]+' || echo "?")
  n=$(find "$findings" -type f -newer "$stamp" | wc -l)
  found=$((found + n))
  report+=("$(printf '%-18s %10s %8s %7s %7s %9s' "$t" "$runs" "$eps" "$cov" "$ft" "$n")")
done

echo
printf '%-18s %10s %8s %7s %7s %9s\n' target runs exec/s cov ft findings
printf '%s\n' "${report[@]}"
if [ "$found" -ne 0 ]; then
  echo "Findings are in $BUILD/findings/; logs in $BUILD/logs/."
  exit 1
fi
