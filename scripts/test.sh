#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh -DBINA_BUILD_TESTS=ON
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${BINA_BUILD_DIR:-build}" --output-on-failure --parallel "${BINA_JOBS:-$(nproc)}" --timeout 600
