#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build (cmake -DLUMOX_FUZZ=ON, clang) for a given time,
# each with -jobs worker processes, from the checked-in seeds, then prints per target the
# executions, executions per second, coverage, findings and inputs that were only slow.
#
#   tools/fuzz.sh [-j JOBS] [-b BUILD] [-w WORK] [-p] [-k] SECONDS [TARGET...]
#
#   -j JOBS   worker processes per target (default 1); targets run one after another
#   -b BUILD  the fuzz build directory (default build-fuzz)
#   -w WORK   where the run keeps its corpora, logs, model cache and temporary files (default:
#             a new directory under /tmp); findings go to WORK/artifacts/TARGET/
#   -p        first make the model snapshot of every level 1-9 that the archive target primes
#             from (with the fixture dictionary, as the target primes), and an archive of each
#             level among its seeds; without -p the model cache is the build's test cache, and
#             the archive target tries levels up to 4 only
#   -k        keep WORK (its corpora hold what the run found interesting); it is kept anyway
#             when a target found anything
#   TARGET    archive, snapshot, wrt_decoder... (default: every *_fuzz in BUILD/tests/fuzz)
#
# New inputs go to WORK, never into the checkout: the checked-in seeds change only by hand. The
# exit status is 1 when any target found anything.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=1
build=build-fuzz
work=""
prepare=0
keep=0
while getopts "j:b:w:pk" option; do
  case $option in
    j) jobs=$OPTARG ;;
    b) build=$OPTARG ;;
    w) work=$OPTARG ;;
    p) prepare=1 ;;
    k) keep=1 ;;
    *) sed -n '2,20p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { sed -n '2,20p' "$0"; exit 2; }
seconds=$1
shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/tests/fuzz/*_fuzz; do targets+=("$(basename "$t" _fuzz)"); done
fi

[ -n "$work" ] || work=$(mktemp -d /tmp/lumox-fuzz-XXXXXX)
mkdir -p "$work"
work=$(cd "$work" && pwd)
# The targets' scratch directories go below TMPDIR, which goes with WORK.
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
cleanup() { rm -rf "$TMPDIR"; [ "$keep" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

if [ "$prepare" = 1 ]; then
  export LUMOX_CACHE_DIR="$work/cache"
  # The fuzz build's program beside the fixture dictionary primes as the archive target does:
  # with the same bytes and the same build, so its snapshots are the ones the target loads.
  program="$work/program"
  mkdir -p "$program" "$work/seeds/archive"
  cp "$build/lumox" "$program/lumox"
  cp tests/data/fixture_dict.dic "$program/temp_QNDR_dict1.dic"
  head -c 300 tests/data/english.txt > "$program/sample.txt"
  head -c 200 tests/data/binary.bin > "$program/sample.bin"
  for level in 1 2 3 4 5 6 7 8 9; do
    (cd "$program" && rm -f "l$level.lmx" &&
      ASAN_OPTIONS=detect_leaks=0 ./lumox "-$level" "l$level.lmx" sample.txt sample.bin \
        > /dev/null && cp "l$level.lmx" "$work/seeds/archive/")
  done
  echo "model cache: $(ls "$LUMOX_CACHE_DIR" | wc -l) snapshots in $LUMOX_CACHE_DIR"
  export LUMOX_FUZZ_LEVELS=9
else
  export LUMOX_CACHE_DIR="${LUMOX_CACHE_DIR:-$PWD/$build/test-model-cache}"
fi

status=0
summary=()
for name in "${targets[@]}"; do
  target="$PWD/$build/tests/fuzz/${name}_fuzz"
  [ -x "$target" ] || { echo "no fuzz target $target"; exit 2; }
  corpus="$work/corpus/$name"
  artifacts="$work/artifacts/$name"
  logs="$work/logs/$name"
  mkdir -p "$corpus" "$artifacts" "$logs"
  seeds=("$PWD/tests/fuzz/corpus/$name")
  [ -d "$work/seeds/$name" ] && seeds+=("$work/seeds/$name")
  # The high levels hold gigabytes of tables: room for level 9 under the sanitizers.
  (cd "$logs" && ASAN_OPTIONS=detect_leaks=1 "$target" -max_total_time="$seconds" \
    -jobs="$jobs" -workers="$jobs" -max_len=65536 -timeout=120 -rss_limit_mb=8192 \
    -malloc_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" "${seeds[@]}" > "$logs/run.log" 2>&1) || true
  # With -jobs each worker logs to fuzz-N.log; with one job libFuzzer logs to run.log.
  shopt -s nullglob
  worker_logs=("$logs"/fuzz-*.log)
  [ ${#worker_logs[@]} -gt 0 ] || worker_logs=("$logs/run.log")
  executions=0
  rate=0
  coverage=0
  features=0
  for log in "${worker_logs[@]}"; do
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    r=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    c=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | awk '{print $2}')
    f=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | awk '{print $2}')
    executions=$((executions + ${n:-0}))
    rate=$((rate + ${r:-0}))
    [ "${c:-0}" -gt "$coverage" ] && coverage=$c
    [ "${f:-0}" -gt "$features" ] && features=$f
  done
  # An input slower than 10 s is kept as slow-unit-*, which is no fault: the first input of a
  # level primes its model when the cache holds no snapshot of this build yet (a minute at
  # level 4 under the sanitizers). A hang is a timeout-* (past -timeout), which counts.
  findings=()
  slow=0
  for artifact in "$artifacts"/*; do
    case $(basename "$artifact") in
      slow-unit-*) slow=$((slow + 1)) ;;
      *) findings+=("$artifact") ;;
    esac
  done
  shopt -u nullglob
  [ ${#findings[@]} -eq 0 ] || status=1
  summary+=("$(printf '%-12s %12d executions %8d exec/s %7d edges %8d features %3d findings %3d slow' \
    "$name" "$executions" "$rate" "$coverage" "$features" "${#findings[@]}" "$slow")")
  for finding in "${findings[@]}"; do summary+=("    $finding"); done
  # What found them: the end of each log that reports a fault.
  for log in "${worker_logs[@]}"; do
    if grep -qE "==[0-9]+== ?ERROR|runtime error:|deadly signal" "$log"; then
      echo "--- $log"; grep -E -A3 "==[0-9]+== ?ERROR|runtime error:|SUMMARY|deadly signal" "$log" | tail -n 30
    fi
  done
done

printf '%s\n' "${summary[@]}"
# Findings are never thrown away with the rest.
[ "$status" = 0 ] || keep=1
[ "$keep" = 0 ] || echo "kept: $work"
exit $status
