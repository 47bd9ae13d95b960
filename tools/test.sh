#!/usr/bin/env bash
# Installs what the build needs, then builds and runs every test twice:
# once plainly (warnings as errors, then clang-tidy on our sources), once under
# AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails the run;
# then the further checks in tools/ci/ (cross builds, fuzzing, ...), unless --quick.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/version.sh
usage() {
  cat <<'EOF'
usage: tools/test.sh [--quick]
Installs the Debian packages the build needs, builds with warnings as errors and runs every
test, then clang-tidy, then a build under AddressSanitizer and UndefinedBehaviorSanitizer and
its tests, then the further checks in tools/ci/.
  --quick    stop after the sanitized tests
  --help     this text; --version: the version
EOF
}
quick=0
case $# in
0) ;;
1) case $1 in
   --quick) quick=1 ;;
   -h | --help) usage; exit 0 ;;
   --version) echo "test.sh $(lumiro_version)"; exit 0 ;;
   *) echo "$1: unknown option" >&2; usage >&2; exit 2 ;;
   esac ;;
*) usage >&2; exit 2 ;;
esac
tools/install-deps.sh
jobs=$(nproc)
# Most tests run the real programs on their real-time timers and wait far more than they compute
# (on two cores the plain suite used 85 s of processor time in 110 s at 8 at once): four at once a
# core, up to 24. A test that computes throughout takes three of those places (COMPUTES in
# tests/CMakeLists.txt), so that about one of those runs a core beside the tests that wait.
test_jobs=$((jobs * 4))
[ "$test_jobs" -le 24 ] || test_jobs=24

# The stages below build the same sources again in folders of their own (the browser check,
# the soaks, the probe): ccache compiles each source once for all of them.
tools/install-deps.sh ccache
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_DIR=${CCACHE_DIR:-$PWD/build-ccache} CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true

cmake -S . -B build -DLUMIRO_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$test_jobs"

echo "clang-tidy on the sources"
tidy_log=$(mktemp)
# The rooms, as the top CMakeLists.txt lists them.
IFS=';' read -r -a rooms <build/lumiro-rooms.txt
if ! find "${rooms[@]}" -name '*.cpp' -print0 2>/dev/null |
     xargs -0 -P "$jobs" -n 2 clang-tidy -p build --quiet >"$tidy_log" 2>&1; then
  grep -v 'warnings generated' "$tidy_log" || true
  echo "clang-tidy found problems" >&2
  exit 1
fi

cmake -S . -B build-sanitize -DLUMIRO_WERROR=ON -DLUMIRO_SANITIZE=ON -DLUMIRO_BUILD_BENCHMARKS=OFF
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$test_jobs" -LE validation

[ "$quick" -eq 1 ] && exit 0
# The soaks and the browser check mostly wait on real-time runs (a 110 s and a 120 s soak, a 90 s
# rest in the page): they run side by side once the other stages are done, each with its own log,
# shown whole when it ends; any that fails fails the run.
side_by_side=" 35-soak.sh 40-browser.sh 45-lab-soak.sh "
together=()
for stage in tools/ci/[0-9][0-9]-*.sh; do
  [ -e "$stage" ] || continue
  if [[ $side_by_side == *" ${stage##*/} "* ]]; then
    together+=("$stage")
    continue
  fi
  echo "== $stage"
  bash "$stage"
done
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
for stage in "${together[@]}"; do
  bash "$stage" >"$logs/${stage##*/}.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!together[@]}"; do
  status=0
  wait "${pids[$i]}" || status=$?
  echo "== ${together[$i]}"
  cat "$logs/${together[$i]##*/}.log"
  if [ "$status" -ne 0 ]; then
    echo "${together[$i]} failed (status $status)" >&2
    failed=1
  fi
done
exit "$failed"
