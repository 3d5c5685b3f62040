#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, only those missing.
set -euo pipefail

# systemd: its systemd-analyze checks the watch's user unit. weston and qt6-wayland: the
# window's tests on a Wayland compositor of their own (tests/app/under-weston.sh).
packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libjpeg62-turbo-dev
          libpng-dev zlib1g-dev libdeflate-dev libwebp-dev libavif-dev libgtest-dev
          libgmock-dev libsqlite3-dev nlohmann-json3-dev libyaml-cpp-dev
          libsystemd-dev pngcheck python3-pil dbus-daemon locales systemd weston qt6-wayland)
for extra in "$@"; do packages+=("$extra"); done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi
