#!/usr/bin/env bash
# Installs the Kestrello bundle this script lies in for the current user, without root:
# the programs with their libraries in ~/.local/lib/kestrello, links in ~/.local/bin, the
# menu entry, icons, manual pages, bash completion and the watcher's user unit where the
# desktop and systemd look in the home folder. Run again, it updates that install in place.
# installed-files records what it put where, for the next update and for uninstall.sh.
set -euo pipefail
umask 022

say() { printf '%s\n' "$*"; }
fail() {
  printf 'install.sh: %s\n' "$1" >&2
  shift
  local line
  for line in "$@"; do printf '  %s\n' "$line" >&2; done
  exit 1
}
# A path as the user knows it: below the home folder as ~/...
shown() { if [[ $1 == "$HOME"/* ]]; then printf '~%s' "${1#"$HOME"}"; else printf '%s' "$1"; fi; }

bundle=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
if [[ -z ${HOME:-} || $HOME != /* || ! -d $HOME ]]; then
  fail "HOME (${HOME:-not set}) is not an existing folder given by its absolute path."
fi
case $HOME in *$'\n'* | *$'\t'*) fail "HOME holds a line break or a tab: $HOME" ;; esac

prefix=$HOME/.local/lib/kestrello
bin_dir=$HOME/.local/bin
man_dir=$HOME/.local/share/man/man1  # where man looks for the programs of ~/.local/bin
data_home=$HOME/.local/share
[[ ${XDG_DATA_HOME:-} == /* ]] && data_home=$XDG_DATA_HOME
manifest=$prefix/installed-files
unit_name=kestrello-watch.service

for program in kestrello kestrello-convert; do
  [[ -x $bundle/bin/$program ]] ||
    fail "$bundle holds no bin/$program: run install.sh from the unpacked Kestrello bundle."
done
[[ $bundle != "$prefix" ]] ||
  fail "$(shown "$prefix") is the installed copy: run install.sh from the unpacked bundle."

# The programs must start here before anything is copied: a library the system lacks is
# named now, not at the first start from the menu.
said=""
started() {
  if ! said=$("$@" 2>&1); then
    fail "$1 does not start on this system:" "$said" \
      "The bundle takes the C library, the graphics drivers and the libraries of the display," \
      "the fonts and the session bus from the system: install the one named above with the" \
      "system's package manager, then run install.sh again."
  fi
}
started "$bundle/bin/kestrello-convert" --help
started "$bundle/bin/kestrello" --version
version=${said##* }  # "kestrello 1.0"

# --- What goes where -------------------------------------------------------------------
sources=() dests=() kinds=()
plan() { sources+=("$1"); dests+=("$2"); kinds+=("$3"); }
files_below() {  # every file and link below the folder $1 (if it exists), sorted
  [[ -d $1 ]] || return 0
  find "$1" \( -type f -o -type l \) -print0 | sort -z
}

# The programs, their libraries and Qt's plugins stay together: they find each other from
# the programs' own folder, wherever the home folder is.
for part in bin lib plugins share/doc/kestrello; do
  while IFS= read -r -d '' file; do
    case $file in "$bundle"/lib/systemd/*) continue ;; esac
    plan "$file" "$prefix/${file#"$bundle"/}" copy
  done < <(files_below "$bundle/$part")
done
for file in uninstall.sh README; do
  if [[ -e $bundle/$file ]]; then plan "$bundle/$file" "$prefix/$file" copy; fi
done
[[ -x $bundle/uninstall.sh ]] || fail "$bundle holds no uninstall.sh: the bundle is incomplete."

desktop=$bundle/share/applications/kestrello.desktop
if [[ -f $desktop ]]; then plan "$desktop" "$data_home/applications/kestrello.desktop" desktop; fi
while IFS= read -r -d '' file; do
  plan "$file" "$data_home/icons/${file#"$bundle"/share/icons/}" copy
done < <(files_below "$bundle/share/icons")
while IFS= read -r -d '' file; do
  plan "$file" "$man_dir/${file##*/}" copy
done < <(files_below "$bundle/share/man/man1")
while IFS= read -r -d '' file; do
  plan "$file" "$data_home/bash-completion/completions/${file##*/}" copy
done < <(files_below "$bundle/share/bash-completion/completions")
unit=$bundle/lib/systemd/user/$unit_name
if [[ -f $unit ]]; then plan "$unit" "$data_home/systemd/user/$unit_name" unit; fi
plan "$prefix/bin/kestrello" "$bin_dir/kestrello" link
plan "$prefix/bin/kestrello-convert" "$bin_dir/kestrello-convert" link

# --- The texts that name the installed programs ------------------------------------------
# One argument of a desktop entry's Exec key: quoted where the desktop entry rules reserve
# a character, '%' doubled, then the backslashes of a string value doubled.
desktop_exec_argument() {
  local arg=$1 quoted="" c i needs_quotes=0
  for ((i = 0; i < ${#arg}; i++)); do
    c=${arg:i:1}
    case $c in
      [[:space:]] | \" | \' | \\ | \> | \< | \~ | \| | \& | \; | \$ | \* | \? | \# | \( | \) | \`)
        needs_quotes=1 ;;
    esac
    case $c in \" | \` | \$ | \\) quoted+=\\ ;; esac
    [[ $c == % ]] && quoted+=%
    quoted+=$c
  done
  ((needs_quotes)) && quoted="\"$quoted\""
  printf '%s' "${quoted//\\/\\\\}"
}
# A path as the first word of a unit's ExecStart: systemd's specifiers ('%') and variables
# ('$') escaped, quoted where it holds a blank, a quote or a backslash.
unit_exec_path() {
  local path=$1 escaped
  escaped=${path//\\/\\\\}
  escaped=${escaped//\"/\\\"}
  escaped=${escaped//%/%%}
  escaped=${escaped//\$/\$\$}
  case $path in *[[:space:]\"\'\\]*) escaped="\"$escaped\"" ;; esac
  printf '%s' "$escaped"
}
# The file's text with the program it starts replaced by the installed one.
rewritten() {  # kind source
  local line
  while IFS= read -r line || [[ -n $line ]]; do
    case $1:$line in
      desktop:Exec=* | desktop:TryExec=*)
        local key=${line%%=*} rest=${line#*=}
        rest=${rest#* }
        [[ $rest == "${line#*=}" ]] && rest=""  # the program alone
        if [[ $key == TryExec ]]; then
          line="TryExec=${prefix//\\/\\\\}/bin/kestrello"
        else
          line="Exec=$(desktop_exec_argument "$prefix/bin/kestrello")${rest:+ $rest}"
        fi ;;
      unit:ExecStart=*)
        local rest=${line#ExecStart=}
        rest=${rest#* }
        [[ $rest == "${line#ExecStart=}" ]] && rest=""
        line="ExecStart=$(unit_exec_path "$prefix/bin/kestrello-convert")${rest:+ $rest}" ;;
    esac
    printf '%s\n' "$line"
  done <"$2"
}

# --- The earlier install ---------------------------------------------------------------
declare -A owned=()  # path -> kind, from the earlier install's record
old_dirs=() old_version=""
if [[ -f $manifest ]]; then
  while IFS=$'\t' read -r kind path; do
    case $kind in
      version) old_version=$path ;;
      dir) old_dirs+=("$path") ;;
      file | link) owned[$path]=$kind ;;
    esac
  done <"$manifest"
fi

# Stages the file for dests[i] beside it (same file system, so the rename is atomic).
stage() {  # index staged-path
  local i=$1 tmp=$2
  case ${kinds[i]} in
    copy) cp -P --preserve=mode "${sources[i]}" "$tmp" ;;
    desktop | unit) rewritten "${kinds[i]}" "${sources[i]}" >"$tmp" ;;
    link) ln -s "${sources[i]}" "$tmp" ;;
  esac
}
# The checksums of the files to copy and of those already where they go, taken in one go
# each (a bundle holds some hundred files).
declare -A sum=()
checksums() {  # files...
  local line
  (($#)) || return 0
  while IFS= read -r -d '' line; do sum[${line#*  }]=${line%%  *}; done < <(sha256sum -z -- "$@")
}
to_sum=()
for i in "${!dests[@]}"; do
  [[ ${kinds[i]} == copy && -f ${sources[i]} && ! -L ${sources[i]} ]] || continue
  to_sum+=("${sources[i]}")
  [[ -f ${dests[i]} && ! -L ${dests[i]} ]] && to_sum+=("${dests[i]}")
done
checksums "${to_sum[@]}"
# True when dests[i] already is what the install would put there.
current() {
  local i=$1 dest=${dests[i]} source=${sources[i]}
  case ${kinds[i]} in
    link) [[ -L $dest && $(readlink "$dest") == "$source" ]] ;;
    copy)
      if [[ -L $source ]]; then
        [[ -L $dest && $(readlink "$dest") == "$(readlink "$source")" ]]
      else
        [[ -f $dest && ! -L $dest && -n ${sum[$dest]:-} && ${sum[$dest]} == "${sum[$source]}" ]] &&
          { [[ -x $source && -x $dest ]] || [[ ! -x $source && ! -x $dest ]]; }
      fi ;;
    *) [[ -f $dest && ! -L $dest ]] && cmp -s <(rewritten "${kinds[i]}" "$source") "$dest" ;;
  esac
}

# Nothing of anyone else's is replaced: a file in the way stops the install before it
# changes anything.
in_the_way=()
for i in "${!dests[@]}"; do
  dest=${dests[i]}
  [[ -e $dest || -L $dest ]] || continue
  [[ -n ${owned[$dest]:-} ]] && continue
  current "$i" || in_the_way+=("$(shown "$dest")")
done
if ((${#in_the_way[@]})); then
  fail "these files are in the way and were not put there by Kestrello's install.sh:" \
    "${in_the_way[@]}" "Move them away, then run install.sh again."
fi

# --- Copying ---------------------------------------------------------------------------
write_manifest() {  # the record: what is installed now, written whole or not at all
  local tmp=$manifest.kestrello-new
  {
    printf 'version\t%s\n' "$version"
    local dir path
    for dir in "${dirs[@]}"; do [[ -d $dir ]] && printf 'dir\t%s\n' "$dir"; done
    for path in "$@"; do printf '%s\n' "$path"; done
  } >"$tmp"
  mv -f "$tmp" "$manifest"
}
entries=()
for i in "${!dests[@]}"; do
  [[ ${kinds[i]} == link ]] && entries+=("link"$'\t'"${dests[i]}") || entries+=("file"$'\t'"${dests[i]}")
done

# The folders this install makes, kept in the record so that uninstall.sh removes them
# again once they are empty; those an earlier install made stay recorded.
dirs=("${old_dirs[@]}")
declare -A planned_dirs=()
for dest in "$prefix/x" "${dests[@]}"; do
  dir=${dest%/*}
  while [[ ! -d $dir && -z ${planned_dirs[$dir]:-} ]]; do
    planned_dirs[$dir]=1
    dirs+=("$dir")
    dir=${dir%/*}
  done
done
for dir in "${dirs[@]}"; do
  mkdir -p "$dir" || fail "cannot make the folder $dir."
done

# Until the copying is done the record names the earlier install's files too, so that an
# install cut short can be run again or removed.
union=("${entries[@]}")
for path in "${!owned[@]}"; do union+=("${owned[$path]}"$'\t'"$path"); done
write_manifest "${union[@]}"

changed=0 unchanged=0 unit_changed=0
for i in "${!dests[@]}"; do
  dest=${dests[i]}
  if current "$i"; then
    unchanged=$((unchanged + 1))
    continue
  fi
  # Renamed over the old file, never written into it: a Kestrello that runs keeps its
  # program and libraries until it ends.
  tmp=${dest%/*}/.${dest##*/}.kestrello-new
  if [[ -e $tmp || -L $tmp ]]; then rm -f "$tmp"; fi
  stage "$i" "$tmp" || fail "cannot write $tmp."
  mv -Tf "$tmp" "$dest" || fail "cannot replace $dest."
  changed=$((changed + 1))
  [[ ${kinds[i]} == unit ]] && unit_changed=1
done

# What the earlier install had and this one does not have any more.
declare -A planned=()
for dest in "${dests[@]}"; do planned[$dest]=1; done
removed=0
for path in "${!owned[@]}"; do
  [[ -n ${planned[$path]:-} ]] && continue
  if [[ ${owned[$path]} == link && ! -L $path ]]; then continue; fi
  rm -f "$path" && removed=$((removed + 1))
done
# Folders an earlier version needed and this one does not: the deepest first.
while IFS= read -r dir; do
  [[ -n $dir ]] && rmdir "$dir" 2>/dev/null || true
done < <(printf '%s\n' "${old_dirs[@]}" | sort -r)
write_manifest "${entries[@]}"

# --- Telling the desktop and systemd -----------------------------------------------------
[[ -d $data_home/icons/hicolor ]] && touch "$data_home/icons/hicolor"  # icon caches look anew
systemd_note=""
if command -v systemctl >/dev/null && systemctl --user show-environment >/dev/null 2>&1; then
  if ((unit_changed)); then systemctl --user daemon-reload || true; fi
  if ((changed + removed)) && systemctl --user is-active --quiet "$unit_name"; then
    if systemctl --user restart "$unit_name"; then
      systemd_note="The watcher ($unit_name) was running: restarted with this version."
    else
      systemd_note="The watcher ($unit_name) could not be restarted: see 'systemctl --user status $unit_name'."
    fi
  fi
fi

if [[ -z $old_version ]]; then
  say "Installed Kestrello $version in $(shown "$prefix") (${#dests[@]} files)."
elif ((changed + removed == 0)); then
  say "Kestrello $version is already installed in $(shown "$prefix"): nothing changed."
else
  from=""
  [[ $old_version == "$version" ]] || from="from $old_version to "
  say "Updated Kestrello $from$version in $(shown "$prefix"):" \
    "$changed files replaced or added, $removed removed, $unchanged unchanged."
fi
say "  programs:   $(shown "$bin_dir/kestrello"), $(shown "$bin_dir/kestrello-convert")"
[[ -f $desktop ]] && say "  menu entry: $(shown "$data_home/applications/kestrello.desktop")"
say "  manuals:    man kestrello, man kestrello-convert ($(shown "$man_dir"))"
if [[ -f $unit ]]; then
  say "  watcher:    $(shown "$data_home/systemd/user/$unit_name")"
  say "              (\"Keep watching when Kestrello is closed\" in the window turns it on)"
fi
[[ -n $systemd_note ]] && say "$systemd_note"
say "To remove it: $(shown "$prefix/uninstall.sh")"

case ":${PATH:-}:" in
  *":$bin_dir:"* | *":$bin_dir/:"*) ;;
  *)
    say ""
    say "Note: $(shown "$bin_dir") is not on your PATH, so a terminal does not find"
    say "'kestrello' and 'kestrello-convert' by name (the menu entry and the watcher work"
    say "without it). To add it, run"
    say "    echo 'export PATH=\"\$HOME/.local/bin:\$PATH\"' >> ~/.bashrc"
    say "and open a new terminal."
    ;;
esac
