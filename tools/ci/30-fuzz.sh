#!/usr/bin/env bash
# Fuzzes each parser of outside input with libFuzzer, side by side, for a bounded time each
# (LUMIRO_FUZZ_SECONDS, 60 by default), starting from the seeds in fuzz/corpus/<target>.
# Any finding (a crash, a sanitizer report, a broken expectation, a hang) fails the stage and
# is shown; the inputs found stay in build-fuzz/run/<target>/findings.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/cli.sh
lumiro_no_arguments "usage: tools/ci/30-fuzz.sh
Builds the libFuzzer targets of fuzz/ with clang in build-fuzz/ and runs each for
LUMIRO_FUZZ_SECONDS (60); a finding fails the stage.
  --help     this text; --version: the version" "$@"
seconds=${LUMIRO_FUZZ_SECONDS:-60}
tools/install-deps.sh cmake make g++ clang libclang-rt-14-dev libi2c-dev libcpp-httplib-dev nlohmann-json3-dev
targets=(control_value user_record line_reader coefficients sim_settings trace users_list event_log pulse_line)

rm -rf build-fuzz
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DLUMIRO_BUILD_FUZZERS=ON -DLUMIRO_WERROR=ON \
  -DLUMIRO_BUILD_TESTS=OFF -DLUMIRO_BUILD_BENCHMARKS=OFF >build-fuzz.log
cmake --build build-fuzz -j4 --target "${targets[@]/#/fuzz_}" >>build-fuzz.log

root=$PWD
pids=()
for t in "${targets[@]}"; do
  dir=build-fuzz/run/$t
  mkdir -p "$dir/corpus" "$dir/findings"
  # Our diagnostics on standard error are closed off (-close_fd_mask=2); libFuzzer's own
  # report still comes through.
  (cd "$dir" && exec "$root/build-fuzz/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -close_fd_mask=2 -artifact_prefix=findings/ corpus "$root/fuzz/corpus/$t" >log 2>&1) &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then status=ok; else status=FOUND; failed=1; fi
  runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "build-fuzz/run/$t/log" | tail -1)
  echo "fuzz_$t: ${runs:-?} executions in ${seconds} s, $status"
  if [ "$status" = FOUND ]; then
    grep -E "ERROR|SUMMARY|#[0-9]+ " "build-fuzz/run/$t/log" | head -30 >&2 || true
    for finding in "build-fuzz/run/$t/findings"/*; do
      [ -e "$finding" ] || continue
      echo "== $finding" >&2
      "build-fuzz/bin/fuzz_$t" "$finding" 2>&1 | grep -Ev "^(INFO|Running|Executed|\*\*\*)" | head -20 >&2 || true
    done
  fi
done
exit $failed
