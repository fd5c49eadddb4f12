#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ (or
# $BINA_ASAN_DIR) and runs them all; any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BINA_BUILD_DIR=${BINA_ASAN_DIR:-build-asan} bash scripts/build.sh -DBINA_BUILD_TESTS=ON -DBINA_SANITIZE=ON
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "${BINA_ASAN_DIR:-build-asan}" --output-on-failure --parallel "${BINA_JOBS:-$(nproc)}" --timeout 900
