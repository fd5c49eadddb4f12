#!/usr/bin/env bash
# Starts bina under a virtual display and writes a picture of its window: scripts/screenshot.sh OUT.png
# Builds first if needed (into build/, or $BINA_BUILD_DIR); $BINA_PROGRAM names another bina to
# show instead (an installed one), without building.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUT.png" >&2; exit 2; }
out=$(realpath -m "$1")
cd "$(dirname "$0")/.."
build_dir=${BINA_BUILD_DIR:-build}

if [ -n "${BINA_PROGRAM:-}" ]; then
    :
elif [ -f "$build_dir/CMakeCache.txt" ]; then
    cmake --build "$build_dir" --target bina
else
    BINA_TARGETS=bina bash scripts/build.sh
fi
command -v import >/dev/null || { echo "$0: import is missing (bash scripts/install-deps.sh installs it)" >&2; exit 1; }

BINA_PROGRAM=$(realpath "${BINA_PROGRAM:-$build_dir/bin/bina}") \
    bash scripts/with-window.sh sh -c 'import -window "$BINA_WINDOW" "$0"' "$out"
echo "wrote $out"
