#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need; skips what is there.
set -euo pipefail
# Set by a caller that has run this already (CI runs several scripts that each call it).
[ -n "${BINA_DEPS_READY:-}" ] && exit 0

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev libxkbcommon-dev
    libspandsp-dev libtiff-dev libsndfile1-dev libsamplerate0-dev libpulse-dev
    libicu-dev
    libsqlite3-dev python3
    libphonenumber-dev
    libsodium-dev libboost-dev libssl-dev libjs-chart.js
    chromium chromium-driver python3-selenium
    pulseaudio pulseaudio-utils
    libmosquitto-dev mosquitto mosquitto-clients openssl
    libpq-dev postgresql
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev
    xvfb xauth x11-utils xdotool imagemagick fonts-dejavu-core xdg-utils
    help2man librsvg2-bin lintian desktop-file-utils appstream man-db systemd
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
    as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
