#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need; does nothing when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config lld
  git git-lfs gnupg openssh-client
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libimgui-dev libglfw3-dev libfreetype-dev libgl-dev libgl1-mesa-dri libstb-dev
  fonts-noto-cjk fonts-inter fonts-jetbrains-mono
  libsqlite3-dev nlohmann-json3-dev libfmt-dev libicu-dev libre2-dev libssl-dev
  libcurl4-openssl-dev libcpp-httplib-dev libzip-dev libmd4c-dev libmd4c-html0-dev
  libsecret-1-dev libglib2.0-dev gnome-keyring dbus-bin dbus-daemon libglib2.0-bin
  xvfb xauth x11-utils xclip xdotool libnotify-bin xdg-utils python3
  unicode-data bzip2
)
# The tests' scripted protocol peers run on Node.js; a node already on the
# search path (a newer one than Debian's) is kept.
if ! command -v node >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
