#!/usr/bin/env bash
# Removes what Kestrello's install.sh put into the home folder, as its record
# (~/.local/lib/kestrello/installed-files) lists it, and nothing else: profiles, settings,
# history and pictures stay. The watcher's user unit is stopped and disabled first.
set -euo pipefail

say() { printf '%s\n' "$*"; }
fail() { printf 'uninstall.sh: %s\n' "$*" >&2; exit 1; }
shown() { if [[ $1 == "$HOME"/* ]]; then printf '~%s' "${1#"$HOME"}"; else printf '%s' "$1"; fi; }

if [[ -z ${HOME:-} || $HOME != /* || ! -d $HOME ]]; then
  fail "HOME (${HOME:-not set}) is not an existing folder given by its absolute path."
fi
prefix=$HOME/.local/lib/kestrello
manifest=$prefix/installed-files
unit_name=kestrello-watch.service

if [[ ! -f $manifest ]]; then
  say "Kestrello is not installed in $(shown "$HOME/.local"): nothing to remove."
  [[ -e $prefix ]] && say "$(shown "$prefix") holds files that install.sh did not put there: left as they are."
  exit 0
fi

files=() links=() dirs=() version=""
while IFS=$'\t' read -r kind path; do
  case $kind in
    version) version=$path ;;
    file) files+=("$path") ;;
    link) links+=("$path") ;;
    dir) dirs+=("$path") ;;
  esac
done <"$manifest"
unit=""
for path in "${files[@]}"; do
  [[ $path == */systemd/user/$unit_name ]] && unit=$path
done

# The watcher runs the program about to go: stopped and disabled while its unit is there.
if [[ -n $unit ]] && command -v systemctl >/dev/null &&
    systemctl --user show-environment >/dev/null 2>&1; then
  if systemctl --user is-enabled --quiet "$unit_name" 2>/dev/null ||
      systemctl --user is-active --quiet "$unit_name"; then
    if systemctl --user disable --now "$unit_name" 2>/dev/null; then
      say "Stopped and disabled the watcher ($unit_name)."
    else
      say "The watcher ($unit_name) could not be disabled: see 'systemctl --user status $unit_name'."
    fi
  fi
fi
# Without a systemd to ask, the link that enabling the unit made is removed by hand.
config_home=$HOME/.config
[[ ${XDG_CONFIG_HOME:-} == /* ]] && config_home=$XDG_CONFIG_HOME
wants=$config_home/systemd/user/default.target.wants/$unit_name
if [[ -n $unit && -L $wants && $(readlink "$wants") == "$unit" ]]; then
  rm -f "$wants"
  rmdir "${wants%/*}" 2>/dev/null || true
fi

removed=0
for path in "${files[@]}"; do
  if [[ -e $path || -L $path ]]; then rm -f "$path" && removed=$((removed + 1)); fi
done
for path in "${links[@]}"; do
  # A link only: whatever replaced it since is someone else's.
  if [[ -L $path ]]; then rm -f "$path" && removed=$((removed + 1)); fi
done
rm -f "$manifest"
# The folders the install made, once empty: the deepest first.
while IFS= read -r dir; do
  [[ -n $dir ]] && rmdir "$dir" 2>/dev/null || true
done < <(printf '%s\n' "${dirs[@]}" | sort -r)

if [[ -n $unit ]] && command -v systemctl >/dev/null &&
    systemctl --user show-environment >/dev/null 2>&1; then
  systemctl --user daemon-reload || true
fi

say "Removed Kestrello${version:+ $version} from $(shown "$HOME/.local") ($removed files)."
if [[ -d $prefix ]]; then
  say "Kept $(shown "$prefix"): it holds files that install.sh did not put there:"
  mapfile -t left < <(find "$prefix" -mindepth 1 \( -type f -o -type l \) -printf '%P\n' | sort)
  for file in "${left[@]:0:5}"; do say "  $file"; done
  ((${#left[@]} <= 5)) || say "  and $((${#left[@]} - 5)) more"
fi
config=$config_home/kestrello
state=$HOME/.local/state
[[ ${XDG_STATE_HOME:-} == /* ]] && state=$XDG_STATE_HOME
say "Your profiles and settings ($(shown "$config")), the history ($(shown "$state/kestrello"))"
say "and your pictures are kept."
autostart=$config_home/autostart/kestrello.desktop
if [[ -e $autostart ]]; then
  say "So is $(shown "$autostart") (\"Start with my desktop session\"): the session skips it"
  say "while no Kestrello is installed; delete it to be rid of it."
fi
