#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (or $BINA_FUZZ_DIR) and runs each for
# SECONDS (default 30), starting from the committed seeds in fuzz/corpus/<target>/.
# New inputs go to the build folder; a crash leaves its input in build-fuzz/artifacts/ and fails.
set -euo pipefail
seconds=${1:-30}
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=${BINA_FUZZ_DIR:-build-fuzz}
targets=(fsk_message digit_framing board_settings wav_reader ncid_lines decode_args linesim_args fsk_chain line_audio contact_files numbers central_pages)

generator=()
command -v ninja >/dev/null && [ ! -f "$build_dir/Makefile" ] && generator=(-G Ninja)
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build_dir" "${generator[@]}" \
    -DBINA_BUILD_FUZZ=ON -DBINA_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" --parallel "${BINA_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

artifacts=$(realpath "$build_dir")/artifacts
mkdir -p "$artifacts"
# One fuzzer per core at a time: each runs for SECONDS of wall time, so the step takes
# targets / cores * SECONDS instead of targets * SECONDS.
fuzz_one() {
    local target=$1 corpus=$build_dir/corpus/$1
    mkdir -p "$corpus"
    if ! "$build_dir/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -malloc_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
        "$corpus" "fuzz/corpus/$target" 2>"$build_dir/fuzz_$target.log"; then
        touch "$build_dir/fuzz_$target.failed"
    fi
}
jobs_at_once=${BINA_JOBS:-$(nproc)}
rm -f "$build_dir"/fuzz_*.failed
running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$jobs_at_once" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    echo "== fuzz_$target for ${seconds}s"
    fuzz_one "$target" &
    running=$((running + 1))
done
wait
failed=()
for target in "${targets[@]}"; do
    echo "== fuzz_$target"
    grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$build_dir/fuzz_$target.log" || true
    if [ -f "$build_dir/fuzz_$target.failed" ]; then
        tail -n 40 "$build_dir/fuzz_$target.log" >&2
        failed+=("$target")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzzing found a problem in: ${failed[*]} (inputs in $artifacts)" >&2
    exit 1
fi
echo "fuzzing: no crash in ${targets[*]}"
