#!/usr/bin/env bash
# Installs the packages that building and testing need, only those missing, on Debian 12
# or newer (with apt-get). Elsewhere it installs nothing: it names the packages to install
# by hand (Fedora's and Arch's names) and goes on once the libraries are there.
set -euo pipefail

# systemd: its systemd-analyze checks the watch's user unit. weston and qt6-wayland: the
# window's tests on a Wayland compositor of their own (tests/app/under-weston.sh).
packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libjpeg62-turbo-dev
          libpng-dev zlib1g-dev libdeflate-dev libwebp-dev libavif-dev libgtest-dev
          libgmock-dev libsqlite3-dev nlohmann-json3-dev libyaml-cpp-dev
          libsystemd-dev pngcheck python3-pil dbus-daemon locales systemd weston qt6-wayland)

# The same, by the names of other systems, for building and testing by hand there.
fedora=(cmake ninja-build gcc-c++ pkgconf-pkg-config qt6-qtbase-devel mesa-libGL-devel
        libjpeg-turbo-devel libpng-devel zlib-devel libdeflate-devel libwebp-devel
        libavif-devel gtest-devel gmock-devel sqlite-devel json-devel yaml-cpp-devel
        systemd-devel pngcheck python3-pillow dbus-daemon glibc-all-langpacks systemd weston
        qt6-qtwayland)
arch=(cmake ninja gcc pkgconf qt6-base libglvnd libjpeg-turbo libpng zlib libdeflate
      libwebp libavif gtest sqlite nlohmann-json yaml-cpp systemd pngcheck python-pillow
      dbus weston qt6-wayland)
# What the build looks for, as pkg-config knows it.
modules=(Qt6Widgets Qt6DBus Qt6Concurrent libjpeg libpng zlib libdeflate libwebp libavif
         gtest gmock sqlite3 nlohmann_json yaml-cpp libsystemd)

if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
  id=$(. /etc/os-release 2>/dev/null && echo "${ID:-} ${ID_LIKE:-}") || id=""
  if (($#)); then
    echo "tools/deps.sh: $* are packages of Debian: packaging (tools/package) needs Debian 12." >&2
    exit 1
  fi
  missing=()
  for tool in cmake ninja g++ pkg-config pngcheck dbus-daemon python3; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  command -v python3 >/dev/null && ! python3 -c 'import PIL' 2>/dev/null && missing+=(Pillow)
  if command -v pkg-config >/dev/null; then
    for module in "${modules[@]}"; do
      pkg-config --exists "$module" || missing+=("$module")
    done
  fi
  ((${#missing[@]})) || exit 0  # installed by hand: the build goes on
  {
    echo "tools/deps.sh installs what the build needs on Debian 12 or newer (apt-get);"
    echo "this system has no apt-get, and these are missing: ${missing[*]}."
    echo "Install them with the system's package manager, then run the command again:"
    case " $id " in
      *" steamos "*)
        echo "  SteamOS keeps its system read-only: build in a container (distrobox or"
        echo "  toolbox) of Debian 12, Fedora or Arch, or install the portable bundle"
        echo "  (README: \"Install on any distribution or a Steam Deck\")." ;;
      *" fedora "*) echo "  sudo dnf install ${fedora[*]}" ;;
      *" arch "*) echo "  sudo pacman -S --needed ${arch[*]}" ;;
      *)
        echo "  Fedora: sudo dnf install ${fedora[*]}"
        echo "  Arch:   sudo pacman -S --needed ${arch[*]}" ;;
    esac
  } >&2
  exit 1
fi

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
