#!/usr/bin/env bash
# install.sh and uninstall.sh of the portable bundle over this build's real install tree
# (cmake --install into a folder of its own, the scripts beside it), in home folders of
# their own whose path holds spaces. systemctl is a stand-in that records what it is asked.
#   install_scripts_test.sh <build folder> <folder of install.sh, uninstall.sh and README>
set -euo pipefail
build=$1
scripts=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { printf 'FAILED: %s\n' "$*" >&2; exit 1; }
exists() { [[ -e $1 || -L $1 ]] || fail "$1 is missing"; }
absent() { [[ ! -e $1 && ! -L $1 ]] || fail "$1 is still there"; }
says() {  # text, expected part
  [[ $1 == *"$2"* ]] || fail "expected \"$2\" in:"$'\n'"$1"
}
quiet_about() {
  [[ $1 != *"$2"* ]] || fail "did not expect \"$2\" in:"$'\n'"$1"
}

tree=$work/bundle
cmake --install "$build" --prefix "$tree" --strip >/dev/null
cp "$scripts/install.sh" "$scripts/uninstall.sh" "$scripts/README" "$tree/"
version=$("$tree/bin/kestrello" --version)
version=${version##* }

fakebin=$work/fakebin
mkdir -p "$fakebin"
cat >"$fakebin/systemctl" <<'EOF'
#!/bin/sh
# A user systemd whose watcher runs while $SYSTEMCTL_ACTIVE exists.
echo "$*" >>"$SYSTEMCTL_LOG"
case "$*" in
  *is-active*|*is-enabled*) [ -e "$SYSTEMCTL_ACTIVE" ] ;;
  *disable*) rm -f "$SYSTEMCTL_ACTIVE" ;;
esac
EOF
chmod +x "$fakebin/systemctl"

# Runs a script as the user of $home, with more VARIABLE=value if given; its output (both
# streams) in $out, its status in $status.
home="" out="" status=0 on_path=0
run() {
  local script=$1 path=$fakebin:/usr/local/bin:/usr/bin:/bin
  shift
  ((on_path)) && path=$home/.local/bin:$path
  status=0
  out=$(env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_STATE_HOME HOME="$home" PATH="$path" \
        SYSTEMCTL_LOG="$work/systemctl.log" SYSTEMCTL_ACTIVE="$work/active" "$@" \
        bash "$script" 2>&1 </dev/null) || status=$?
}
new_home() {
  home=$work/$1
  mkdir -p "$home"
  rm -f "$work/systemctl.log" "$work/active"
}
listing() { (cd "$home" && find . | sort); }

# --- Install, with ~/.local/bin not on the PATH ---------------------------------------
new_home "home of a player"
prefix=$home/.local/lib/kestrello
# What is already there and must stay: the user's data and other programs' files.
mkdir -p "$home/.local/bin" "$home/.local/share/applications" "$home/.config/kestrello" \
  "$home/.local/state/kestrello" "$home/Pictures"
user_files=("$home/.local/bin/other-tool" "$home/.local/share/applications/other.desktop"
            "$home/.config/kestrello/profiles.dat" "$home/.config/kestrello/kestrello.ini"
            "$home/.local/state/kestrello/kestrello.log" "$home/Pictures/shot.png")
for file in "${user_files[@]}"; do echo "$file" >"$file"; done

run "$tree/install.sh"
((status == 0)) || fail "install.sh ended with $status: $out"
says "$out" "Installed Kestrello $version in ~/.local/lib/kestrello"
says "$out" "~/.local/bin is not on your PATH"
says "$out" "echo 'export PATH=\"\$HOME/.local/bin:\$PATH\"' >> ~/.bashrc"
for file in bin/kestrello bin/kestrello-convert uninstall.sh installed-files; do
  exists "$prefix/$file"
done
[[ $(readlink "$home/.local/bin/kestrello") == "$prefix/bin/kestrello" ]] ||
  fail "~/.local/bin/kestrello does not lead to the installed program"
"$home/.local/bin/kestrello-convert" --help >/dev/null || fail "kestrello-convert does not run"
[[ $("$home/.local/bin/kestrello" --version) == "kestrello $version" ]] ||
  fail "kestrello --version through the link"
for file in share/man/man1/kestrello.1.gz share/man/man1/kestrello-convert.1.gz \
    share/icons/hicolor/48x48/apps/kestrello.png share/icons/hicolor/scalable/apps/kestrello.svg \
    share/bash-completion/completions/kestrello-convert; do
  exists "$home/.local/$file"
done
# Both name the installed program by its absolute path, quoted as each format asks.
desktop=$home/.local/share/applications/kestrello.desktop
unit=$home/.local/share/systemd/user/kestrello-watch.service
grep -qxF "Exec=\"$prefix/bin/kestrello\"" "$desktop" || fail "Exec of $desktop: $(grep Exec "$desktop")"
grep -qxF "ExecStart=\"$prefix/bin/kestrello-convert\" --watch" "$unit" ||
  fail "ExecStart of $unit: $(grep ExecStart "$unit")"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
fi
if systemd-analyze --version >/dev/null 2>&1; then
  mkdir -m 700 "$work/runtime"
  said=$(XDG_RUNTIME_DIR=$work/runtime systemd-analyze --user --man=no verify "$unit" 2>&1) ||
    fail "systemd-analyze verify $unit: $said"
  [[ -z $said ]] || fail "systemd-analyze verify $unit: $said"
fi
for file in "${user_files[@]}"; do [[ $(cat "$file") == "$file" ]] || fail "$file changed"; done

# --- Run twice: nothing changes, and no PATH note once ~/.local/bin is on it -----------
on_path=1
cp "$prefix/installed-files" "$work/manifest-first"
before=$(listing)
run "$tree/install.sh"
((status == 0)) || fail "install.sh again ended with $status: $out"
says "$out" "Kestrello $version is already installed in ~/.local/lib/kestrello: nothing changed."
quiet_about "$out" "not on your PATH"
cmp -s "$work/manifest-first" "$prefix/installed-files" || fail "the record changed"
[[ $(listing) == "$before" ]] || fail "a second install changed the files"

# --- Update in place, while the program and the watcher run -----------------------------
update=$work/update
cp -a "$tree" "$update"
printf 'another build' >>"$update/bin/kestrello-convert"
rm -r "$update/share/icons/hicolor/16x16"
echo "what changed" >"$update/share/doc/kestrello/NEWS"
exec 3<"$prefix/bin/kestrello-convert"  # as a running program holds its file
touch "$work/active"
run "$update/install.sh"
((status == 0)) || fail "the update ended with $status: $out"
says "$out" "Updated Kestrello $version in ~/.local/lib/kestrello: 2 files replaced or added, 1 removed"
says "$out" "The watcher (kestrello-watch.service) was running: restarted with this version."
grep -qx -- "--user restart kestrello-watch.service" "$work/systemctl.log" ||
  fail "the watcher was not restarted: $(cat "$work/systemctl.log")"
cmp -s "$update/bin/kestrello-convert" "$prefix/bin/kestrello-convert" || fail "not updated"
cmp -s "$tree/bin/kestrello-convert" - <&3 || fail "the running program's file was written into"
exec 3<&-
exists "$prefix/share/doc/kestrello/NEWS"
absent "$home/.local/share/icons/hicolor/16x16"  # its folder too: the install made it
grep -qF "$prefix/share/doc/kestrello/NEWS" "$prefix/installed-files" || fail "NEWS unrecorded"

# --- Uninstall: only what the install put there goes -------------------------------------
cp "$prefix/installed-files" "$work/manifest-last"
echo "portable profiles" >"$prefix/bin/profiles.dat"  # a copy kept beside the program
mkdir -p "$home/.config/autostart"
echo "[Desktop Entry]" >"$home/.config/autostart/kestrello.desktop"
run "$prefix/uninstall.sh"
((status == 0)) || fail "uninstall.sh ended with $status: $out"
says "$out" "Stopped and disabled the watcher (kestrello-watch.service)."
says "$out" "Removed Kestrello $version from ~/.local"
says "$out" "Kept ~/.local/lib/kestrello: it holds files that install.sh did not put there:"
says "$out" "bin/profiles.dat"
says "$out" "Your profiles and settings (~/.config/kestrello), the history (~/.local/state/kestrello)"
says "$out" "So is ~/.config/autostart/kestrello.desktop"
while IFS=$'\t' read -r kind path; do
  case $kind in file | link) absent "$path" ;; esac
done <"$work/manifest-last"
absent "$prefix/installed-files"
absent "$home/.local/share/icons"
absent "$home/.local/share/man"
absent "$home/.local/share/systemd"
for file in "${user_files[@]}"; do [[ $(cat "$file") == "$file" ]] || fail "$file changed"; done
exists "$prefix/bin/profiles.dat"
exists "$home/.config/autostart/kestrello.desktop"

# Run twice too, and installed again over what stayed.
run "$tree/uninstall.sh"
((status == 0)) || fail "uninstall.sh again ended with $status: $out"
says "$out" "Kestrello is not installed in ~/.local: nothing to remove."
run "$tree/install.sh"
((status == 0)) || fail "install.sh after uninstall.sh ended with $status: $out"
[[ $(cat "$prefix/bin/profiles.dat") == "portable profiles" ]] || fail "portable profiles lost"

# --- XDG_DATA_HOME elsewhere: the menu entry, icons and unit go there ---------------------
new_home "home with XDG folders"
run "$tree/install.sh" XDG_DATA_HOME="$home/data"
((status == 0)) || fail "install.sh with XDG_DATA_HOME ended with $status: $out"
exists "$home/data/applications/kestrello.desktop"
exists "$home/data/systemd/user/kestrello-watch.service"
exists "$home/data/icons/hicolor/48x48/apps/kestrello.png"
exists "$home/.local/share/man/man1/kestrello.1.gz"  # beside ~/.local/bin, where man looks
run "$home/.local/lib/kestrello/uninstall.sh"
((status == 0)) || fail "uninstall.sh with XDG_DATA_HOME ended with $status: $out"
[[ -z $(find "$home" -mindepth 1 -print -quit) ]] || fail "left behind: $(listing)"

# --- Refusals: each says why and changes nothing -----------------------------------------
broken=$work/broken
cp -a "$tree" "$broken"
cat >"$broken/bin/kestrello" <<'EOF'
#!/bin/sh
echo "kestrello: error while loading shared libraries: libfontconfig.so.1: cannot open shared object file: No such file or directory" >&2
exit 127
EOF
# name | prepares the home | the bundle | what the refusal says
cases=(
  "in the way|foreign_desktop_entry|$tree|~/.local/share/applications/kestrello.desktop"
  "link in the way|foreign_program|$tree|~/.local/bin/kestrello"
  "program that does not start|nothing|$broken|libfontconfig.so.1"
  "home without a folder|no_home|$tree|HOME ("
)
nothing() { :; }
foreign_desktop_entry() {
  mkdir -p "$home/.local/share/applications"
  echo "[Desktop Entry]" >"$home/.local/share/applications/kestrello.desktop"
}
foreign_program() { mkdir -p "$home/.local/bin"; ln -s /bin/true "$home/.local/bin/kestrello"; }
no_home() { rmdir "$home"; }
for row in "${cases[@]}"; do
  IFS='|' read -r name prepare bundle reason <<<"$row"
  new_home "refused $name"
  "$prepare"
  before=$([[ -d $home ]] && listing || true)
  run "$bundle/install.sh"
  ((status == 1)) || fail "$name: install.sh ended with $status: $out"
  says "$out" "$reason"
  absent "$home/.local/lib/kestrello"
  [[ $([[ -d $home ]] && listing || true) == "$before" ]] || fail "$name: the home changed"
done

echo "install.sh and uninstall.sh: all checks passed"
