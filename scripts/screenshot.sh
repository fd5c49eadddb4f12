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
for tool in xvfb-run xwininfo import; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is missing (bash scripts/install-deps.sh installs it)" >&2; exit 1; }
done

BINA_PROGRAM=$(realpath "${BINA_PROGRAM:-$build_dir/bin/bina}")
export BINA_PROGRAM BINA_SHOT=$out
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    "$BINA_PROGRAM" & program=$!
    trap "kill $program 2>/dev/null || true" EXIT
    window=
    for _ in $(seq 100); do
        window=$(xwininfo -root -tree | awk "/\"Exemplo de Bina para placas QX1210\"/ { print \$1; exit }")
        [ -n "$window" ] && break
        kill -0 $program 2>/dev/null || { echo "bina exited before showing its window" >&2; exit 1; }
        sleep 0.1
    done
    [ -n "$window" ] || { echo "bina did not show its window within 10 s" >&2; exit 1; }
    sleep 1  # let the first paint finish
    import -window "$window" "$BINA_SHOT"
'
echo "wrote $out"
