#!/usr/bin/env bash
# Installs what building, running and testing Тевролан needs on Debian 12.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-webengine-dev libqt6sql6-sqlite
    qt6-svg-dev qt6-image-formats-plugins qt6-translations-l10n libgl-dev libxkbcommon-dev libx11-dev libxcb1-dev
    libicu-dev libminizip-dev libzip-dev zipcmp zipmerge ziptool libjpeg-dev libpng-dev
    liblitehtml-dev libgumbo-dev poppler-utils
    mdbtools mdbtools-dev libmdb3
    sqlite3 libsqlite3-dev libbenchmark-dev clang-14 libclang-rt-14-dev clang-format-14
    xvfb xauth openbox imagemagick x11-utils xdotool
    dbus-daemon at-spi2-core python3-pyatspi gir1.2-atspi-2.0
    fonts-dejavu-core fonts-liberation2
    desktop-file-utils appstream lintian dpkg-dev fakeroot file
    libtiff-dev libreoffice-calc
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
