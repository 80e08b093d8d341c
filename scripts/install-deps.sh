#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Quorvane need,
# and the packages named as arguments (those only one command needs).
# Only missing packages are installed, so a second run costs one dpkg query.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev
  libcurl4-openssl-dev libsodium-dev
  fp-utils
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  faketime util-linux
  fonts-wqy-microhei fonts-liberation2
  xvfb xauth xdotool imagemagick libxcb1-dev
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
