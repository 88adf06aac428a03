#!/usr/bin/env bash
# Fuzzes every target (or the ones named) for a while, seeded from its kept corpus and the shared
# test data, two at a time by default:
#   fuzz/run.sh [seconds per target, default 60; the small targets a third of it] [target...]
# Needs the fuzz preset built (scripts/build.sh fuzz). New inputs go to a scratch folder under
# build/fuzz/work; with FUZZ_MERGE=1 those that add coverage are folded into fuzz/corpus/<target>.
# A crash, leak or hang stops its target with the input kept under build/fuzz/work/<target>/;
# fix the fault and add the input to fuzz/regressions/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
# The small targets last: they run a third of the time, in what the others leave of the cores.
((${#targets[@]})) || targets=(find_profile base64 link_url image_profile request text line_reader posted_calls)
shared=${TESSAN_SHARED_TESTDATA:-../shared/testdata}
bin=build/fuzz/fuzz
work=build/fuzz/work
parallel=${FUZZ_PARALLEL:-$(nproc)}

[ -d "$shared" ] || echo "fuzz: no shared test data at $shared; seeding from the kept corpora only" >&2

# Seed files from the shared test data, linked into one folder (libFuzzer takes folders).
seed_folder() {
  local target=$1 folder=$work/$1/seeds
  rm -rf "$folder" && mkdir -p "$folder"
  [ -d "$shared" ] || return 0
  case $target in
    find_profile) find "$shared/JSONTestSuite/test_parsing" -type f ;;
    image_profile)
      find "$shared/pngsuite" -name '*.png'
      find "$shared/qr-photos" -type f \( -name '*.png' -o -name '*.jpg' \) -size -100k ;;
  esac | while read -r file; do ln -sf "$(realpath "$file")" "$folder/$(sha1sum <"$file" | cut -c1-40)"; done
}

options_for() {
  case $1 in
    image_profile) echo "-max_len=131072 -timeout=60 -rss_limit_mb=3072" ;;
    find_profile) echo "-max_len=140000 -timeout=20 -dict=fuzz/json.dict" ;;
    link_url) echo "-max_len=4096 -timeout=20 -dict=fuzz/url.dict" ;;
    request) echo "-max_len=65536 -timeout=60 -dict=fuzz/request.dict -rss_limit_mb=3072" ;;
    line_reader) echo "-max_len=16384 -timeout=20 -dict=fuzz/json.dict" ;;
    text) echo "-max_len=4096 -timeout=20" ;;
    posted_calls) echo "-max_len=4096 -timeout=20" ;;
    *) echo "-max_len=4096 -timeout=20" ;;
  esac
}

# Each target's share of the run: the small ones, whose inputs are short and quick, a third.
seconds_for() {
  case $1 in
    text | line_reader | posted_calls) echo $(((seconds + 2) / 3)) ;;
    *) echo "$seconds" ;;
  esac
}

fuzz_one() {
  local target=$1 kept=fuzz/corpus/$1 scratch=$work/$1/new
  mkdir -p "$kept" "$scratch"
  seed_folder "$target"
  local for_seconds
  for_seconds=$(seconds_for "$target")
  echo "fuzz: $target for ${for_seconds}s"
  # shellcheck disable=SC2046
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$bin/fuzz_$target" $(options_for "$target") -max_total_time="$for_seconds" -print_final_stats=1 \
    -artifact_prefix="$work/$target/" "$scratch" "$kept" "$work/$target/seeds" \
    >"$work/$target/log" 2>&1; then
    echo "fuzz: $target FAILED, see $work/$target/log and the input beside it" >&2
    tail -40 "$work/$target/log" >&2
    return 1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/$target/log" | sed "s/^/fuzz: $target /"
  if [ "${FUZZ_MERGE:-0}" = 1 ]; then
    "$bin/fuzz_$target" $(options_for "$target") -merge=1 "$kept" "$scratch" >/dev/null 2>&1
    # Inputs identical to shared test data stay there; the kept corpus holds only our own.
    for seed in "$work/$target/seeds"/*; do
      if [ -e "$seed" ]; then rm -f "$kept/$(basename "$seed")"; fi
    done
  fi
  return 0
}

export -f fuzz_one seed_folder options_for seconds_for
export seconds shared bin work
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'fuzz_one {}'
echo "fuzz: every target ran its share of ${seconds}s clean"
