#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing the panel need,
# only those that are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-serialport-dev libgl-dev libicu-dev tzdata libsystemd-dev systemd
  googletest libgtest-dev ccache
  clang libclang-rt-dev
  xvfb xauth x11-utils xdotool fonts-dejavu-core
  scdoc librsvg2-bin bash-completion
  dpkg-dev debhelper fakeroot lintian desktop-file-utils appstream man-db
  libliquid-dev libsndfile1-dev
  # An RDS receiver written apart from ours, GNU Radio's, for the cross-check: some 140
  # packages, two and a half minutes on a fresh machine.
  gr-rds
  ser2net mpd dbus-daemon mpv mpv-mpris icecast2 ffmpeg
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
