#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window program.
# Only the program is built; the tests stay configured in the same folder, so the list ctest runs
# is never left behind by a build without them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BINA_TARGETS=bina bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "bina: não há tela gráfica (nem DISPLAY nem WAYLAND_DISPLAY estão definidos)." >&2
    echo "Abra o programa numa sessão gráfica ou, numa máquina sem área de trabalho, numa tela virtual: xvfb-run -a bash scripts/run.sh" >&2
    exit 1
fi
exec "${BINA_BUILD_DIR:-build}/bin/bina" "$@"
