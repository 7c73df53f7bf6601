#!/usr/bin/env bash
# Builds the fuzz targets with clang into build/fuzz (build/fuzz-smoke for
# --smoke) and runs each of them in turn on its seed corpus, under
# AddressSanitizer and UBSan.
#
#   scripts/fuzz.sh [--smoke] [--time SECONDS] [--runs N] [--no-build] [--tree DIR] [TARGET...]
#
#   --smoke        a few seconds per target (the CI step)
#   --time S       seconds per target (default 60)
#   --runs N       stop each target after N executions instead
#   --no-build     run the targets as last built (a campaign in several
#                  steps keeps one build while the tree changes)
#   --tree DIR     run the targets of another clang build configured with
#                  -DSHOWPLAYER_FUZZ=ON (the test script's sanitized tree);
#                  implies --no-build
#   --coverage     replay each target's corpora (fuzz/corpus and the
#                  build's) once and print the share of the edges in
#                  src/script and src/render it reaches (implies --no-build)
#   TARGET         run only these (show reload timeline resources key_map
#                  key_script object scene image_jpeg image_png image_bmp
#                  image_tga module stream)
#
# Every run starts from the minimized corpora kept in fuzz/corpus/<target>
# (the smoke run from a hundred inputs of each) and the generated seeds. Corpora grow in <build>/corpus/<target>; crash,
# leak, timeout and out-of-memory reproducers land in
# <build>/findings/<target>. Exit status 1 when any target reported a
# finding.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
runs=""
smoke=0
coverage=0
build_first=1
tree=""
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1; seconds=3 ;;
    --time) seconds="$2"; shift ;;
    --runs) runs="$2"; shift ;;
    --no-build) build_first=0 ;;
    --tree) tree="$2"; build_first=0; shift ;;
    --coverage) coverage=1; build_first=0 ;;
    -h|--help) sed -n '2,28p' "$0"; exit 0 ;;
    *) targets+=("$1") ;;
  esac
  shift
done
all=(show reload timeline resources key_map key_script object scene image_jpeg image_png image_bmp image_tga module stream)
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

# The smoke run has a build of its own without optimisation: it compiles
# much faster, and a few seconds a target need no speed. Campaigns use -O1
# with line tables only: still readable stack traces.
if [ -n "$tree" ]; then
  build=$tree
elif [ $smoke -eq 1 ]; then
  build=build/fuzz-smoke
  opt="-O0"
else
  build=build/fuzz
  opt="-O1 -gline-tables-only"
fi
mkdir -p "$build"
if [ $build_first -eq 1 ]; then
  jobs=$(nproc 2>/dev/null || echo 2)
  [ "$jobs" -le 2 ] || jobs=2
  # Ninja builds all the targets in one scheduler (make took them one after
  # another). A folder made with another generator loses its build files
  # only: the corpora and findings stay.
  if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt"; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
  fi
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_C_FLAGS_FUZZ="$opt" \
    -DCMAKE_CXX_FLAGS_FUZZ="$opt" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DSHOWPLAYER_FUZZ=ON -DSHOWPLAYER_TESTS=OFF -DSHOWPLAYER_BENCHMARKS=OFF >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
  fuzzers=()
  for t in "${targets[@]}"; do fuzzers+=("fuzz_$t"); done
  tools=(fuzz_make_seeds)
  [ $smoke -eq 1 ] || tools+=(make_show_data)
  cmake --build "$build" -j"$jobs" --target "${tools[@]}" "${fuzzers[@]}"
fi

# Seeds: hand-made text files, generated pictures and sounds, and (except
# for the smoke run) the data generator's show files. Made once; the stamp
# file marks a whole set.
seeds="$build/seeds"
if [ ! -f "$seeds/done" ]; then
  rm -rf "$seeds"
  if [ $smoke -eq 1 ]; then
    "$build/fuzzers/fuzz_make_seeds" "$seeds"
  else
    "$build/make_show_data" "$build/fuzz-showdata" --music-seconds 1 >/dev/null
    "$build/fuzzers/fuzz_make_seeds" "$seeds" "$build/fuzz-showdata/data"
  fi
  cp -r fuzz/seeds/. "$seeds/"
  touch "$seeds/done"
fi

dict_for() {
  case "$1" in
    timeline|resources) echo fuzz/script.dict ;;
    scene) echo fuzz/scene.dict ;;
    object) echo fuzz/object.dict ;;
    *) echo "" ;;
  esac
}

# The whole-show targets keep caches between inputs (fonts, the device's
# kept colours), so libFuzzer would take every input for a possible leak and
# run it again under the leak checker, at a fifth of the speed; their leaks
# are checked once when the run ends instead. Their inputs only steer a
# script writer or an editor, which read a few kilobytes at most. The reload
# target's failed builds each print their line, as the player does: it runs
# with its stderr closed (libFuzzer's and the sanitizers' reports still show).
options_for() {
  case "$1" in
    show) echo "-detect_leaks=0 -max_len=4096" ;;
    reload) echo "-detect_leaks=0 -max_len=1024 -close_fd_mask=2" ;;
    *) echo "-max_len=65536" ;;
  esac
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Runs one target; its summary line goes to findings/<target>.summary.
run_target() {
  local t=$1
  local corpus="$build/corpus/$t" findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings" "$seeds/$t"
  local args=(-rss_limit_mb=2048 -timeout=20 -print_final_stats=1 "-artifact_prefix=$findings/")
  read -r -a extra <<<"$(options_for "$t")"
  args+=("${extra[@]}")
  if [ -n "$runs" ]; then args+=("-runs=$runs"); else args+=("-max_total_time=$seconds"); fi
  local dict
  dict=$(dict_for "$t")
  [ -z "$dict" ] || args+=("-dict=$dict")
  local log="$build/findings/$t.log" result=ok
  # The smoke run starts from a hundred of the kept inputs (the reload
  # target, which builds a show several times an input, from eight):
  # replaying all of the whole-show targets' would take minutes.
  local kept=() keep=100
  [ "$t" != reload ] || keep=8
  if [ -d "fuzz/corpus/$t" ] && [ $smoke -eq 1 ]; then
    rm -rf "$build/smoke-corpus/$t"
    mkdir -p "$build/smoke-corpus/$t"
    # No head(1) in a pipe here: its early exit would end sort by SIGPIPE,
    # and pipefail would take this background job down with it.
    local listed=()
    mapfile -t listed < <(find "fuzz/corpus/$t" -type f | sort)
    [ ${#listed[@]} -eq 0 ] || cp -t "$build/smoke-corpus/$t" "${listed[@]:0:keep}"
    kept=("$build/smoke-corpus/$t")
  elif [ -d "fuzz/corpus/$t" ]; then
    kept=("fuzz/corpus/$t")
  fi
  "$build/fuzzers/fuzz_$t" "${args[@]}" "$corpus" "${kept[@]}" "$seeds/$t" >"$log" 2>&1 || result=FAILED
  local execs rate units
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  rate=$(grep -o 'exec/s: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  units=$(find "$corpus" -type f | wc -l)
  echo "fuzz_$t: ${execs:-?} executions, ${rate:-?} exec/s, corpus $units, $result" >"$build/findings/$t.summary"
}

# Coverage: each target replays the kept and the campaign's corpora once
# and libFuzzer lists the edges it reached in every instrumented function;
# the report sums them by folder. The test script's tree carries no counters
# in src/render, so the figures come from a campaign build.
if [ $coverage -eq 1 ]; then
  printf '%-20s %22s %22s\n' target 'src/script edges' 'src/render edges' >"$build/summary.txt"
  for t in "${targets[@]}"; do
    dirs=()
    for d in "fuzz/corpus/$t" "$build/corpus/$t"; do [ ! -d "$d" ] || dirs+=("$d"); done
    [ ${#dirs[@]} -gt 0 ] || dirs=("$seeds/$t")
    read -r -a extra <<<"$(options_for "$t")"
    "$build/fuzzers/fuzz_$t" -runs=0 -print_coverage=1 -detect_leaks=0 "${extra[@]}" "${dirs[@]}" \
      >"$build/findings/$t.coverage" 2>&1 || true
    line=$(printf '%-20s' "fuzz_$t")
    for folder in src/script src/render; do
      line+=$(awk -v f="/$folder/" '/^(UN)?COVERED_FUNC/ && index($0, f) {
          split($0, p, "edges: "); split(p[2], e, "[/ ]"); hit += e[1]; all += e[2] }
        END { if (all) printf " %22s", sprintf("%.1f%% (%d/%d)", 100 * hit / all, hit, all); else printf " %22s", "not linked" }' \
        "$build/findings/$t.coverage")
    done
    echo "$line" >>"$build/summary.txt"
  done
  cat "$build/summary.txt"
  exit 0
fi

# The smoke run's targets share the processors (each still gets its
# seconds); a campaign runs them one at a time.
parallel=1
[ $smoke -eq 0 ] || parallel=$(nproc 2>/dev/null || echo 2)
for t in "${targets[@]}"; do
  echo "== fuzz_$t"
  rm -f "$build/findings/$t.summary"
  run_target "$t" &
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
done
wait
status=0
summary=()
for t in "${targets[@]}"; do
  line=$(cat "$build/findings/$t.summary" 2>/dev/null || echo "fuzz_$t: did not run, FAILED")
  summary+=("$line")
  if [[ "$line" == *FAILED ]]; then
    status=1
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$build/findings/$t.log" | head -20 || true
  fi
done
printf '%s\n' "${summary[@]}" >"$build/summary.txt"
echo "== summary"
cat "$build/summary.txt"
exit $status
