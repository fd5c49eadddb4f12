#!/usr/bin/env bash
# Configures and builds into build/ (or $BINA_BUILD_DIR). Extra arguments go to CMake's configure.
# $BINA_TARGETS (space-separated) builds only those targets instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BINA_BUILD_DIR:-build}
generator=()
command -v ninja >/dev/null && [ ! -f "$build_dir/Makefile" ] && generator=(-G Ninja)
cmake -S . -B "$build_dir" "${generator[@]}" "$@"
targets=()
[ -n "${BINA_TARGETS:-}" ] && read -ra targets <<<"--target $BINA_TARGETS"
cmake --build "$build_dir" --parallel "${BINA_JOBS:-$(nproc)}" "${targets[@]}"
