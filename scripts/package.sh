#!/usr/bin/env bash
# Builds the Debian package into build-package/ (or $BINA_PACKAGE_DIR) and checks it with lintian;
# prints the .deb's path last. Install it with: sudo apt-get install ./build-package/bina_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build_dir=${BINA_PACKAGE_DIR:-build-package}
# Debian's own compiler and linker hardening, as a package built by debhelper gets.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
mkdir -p "$build_dir"
log=$(realpath "$build_dir")/package.log
# Standard output is only the package's path; what went wrong is shown from the log.
if ! BINA_BUILD_DIR=$build_dir bash scripts/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DBINA_BUILD_TESTS=OFF -DBINA_BUILD_BENCH=OFF -DBINA_SANITIZE=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    exit 1
fi
rm -f "$build_dir"/bina_*.deb
(cd "$build_dir" && cpack -G DEB >>"$log" 2>&1) || { tail -n 40 "$log" >&2; exit 1; }
deb=$(ls "$build_dir"/bina_*.deb)
# Errors fail the build; warnings are shown.
lintian --fail-on error --display-info "$deb" >&2
realpath "$deb"
