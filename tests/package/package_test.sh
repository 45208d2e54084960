#!/usr/bin/env bash
# The Debian package: cpack builds it from the build tree, it is unpacked into
# a temporary root, its file list is checked, and the installed programs are
# started there: the desktop program (offscreen, stopped by SIGTERM) must
# write its settings into the per-user data folder and nothing beside itself.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "${2:-$build/..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/norvane_*_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no norvane_*.deb"
dpkg-deb -x "$deb" "$work/root"

expected=(
  usr/bin/norvane
  usr/bin/norvane-cli
  usr/bin/norvane-sim
  usr/share/applications/norvane.desktop
  usr/share/icons/hicolor/scalable/apps/norvane.svg
  usr/share/doc/norvane/guide/guide.md
  usr/share/doc/norvane/guide/images/main_window.png
  usr/share/doc/norvane/guide/images/settings_ports.png
  usr/share/doc/norvane/guide/images/help_window.png
  usr/share/doc/norvane/guide/images/file_dialog.png
  usr/share/norvane/translations/qtbase_ru.qm
  usr/share/doc/norvane/copyright
  usr/share/mime/packages/norvane.xml
)
for f in "${expected[@]}"; do
  [ -e "$work/root/$f" ] || fail "missing $f"
done
for f in usr/bin/norvane usr/bin/norvane-cli usr/bin/norvane-sim; do
  [ -x "$work/root/$f" ] || fail "$f is not executable"
done
# Nothing outside /usr, nothing else in /usr/bin.
outside=$(cd "$work/root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "files outside /usr: $outside"
[ "$(ls "$work/root/usr/bin" | wc -l)" -eq 3 ] || fail "unexpected files in /usr/bin: $(ls "$work/root/usr/bin")"
grep -q '^Exec=norvane' "$work/root/usr/share/applications/norvane.desktop" || fail "desktop entry without Exec"
# The type the desktop entry names is defined, for *.sts, with both comments.
desktop_type=$(sed -n 's/^MimeType=\([^;]*\);.*/\1/p' "$work/root/usr/share/applications/norvane.desktop")
mime="$work/root/usr/share/mime/packages/norvane.xml"
grep -q "<mime-type type=\"$desktop_type\">" "$mime" || fail "no definition of $desktop_type"
grep -q '<glob pattern="\*.sts"/>' "$mime" || fail "the file type has no *.sts glob"
grep -q '<comment>' "$mime" && grep -q '<comment xml:lang="ru">' "$mime" || fail "the file type lacks its comments"
if command -v xmllint >/dev/null; then xmllint --noout "$mime" || fail "the file type definition is not well-formed"; fi
grep -q '^Files: \*' "$work/root/usr/share/doc/norvane/copyright" || fail "the copyright file has no Files paragraph"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libqt6widgets6' <<<"$depends" || fail "Depends lacks Qt: $depends"

# The installed programs carry no folder of the build machine (the build tree
# finds the guide through a link beside the program, an installed one in /usr/share).
for f in usr/bin/norvane usr/bin/norvane-cli usr/bin/norvane-sim; do
  if grep -qaF "$source/" "$work/root/$f"; then fail "$f names the build machine's folder $source"; fi
done

# The installed programs start.
usage=$("$work/root/usr/bin/norvane-cli" --help 2>&1) || fail "norvane-cli --help failed"
grep -q '^usage: norvane-cli' <<<"$usage" || fail "norvane-cli does not start"

mkdir -p "$work/home" "$work/data"
before=$(ls -R "$work/root/usr" | md5sum)
HOME="$work/home" XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=offscreen \
  "$work/root/usr/bin/norvane" >"$work/gui.log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  [ -e "$work/data/norvane/norvane.ini" ] && break
  sleep 0.1
done
sleep 1
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" || true
[ -s "$work/data/norvane/norvane.ini" ] || { cat "$work/gui.log"; fail "no settings in the per-user data folder"; }
# The folder holds the recovery file, dumps and logs with codes: the user's alone.
mode=$(stat -c %a "$work/data/norvane")
[ "$mode" = 700 ] || fail "the per-user data folder is $mode, not 700"
[ "$(ls -R "$work/root/usr" | md5sum)" = "$before" ] || fail "the program wrote beside its installed files"
if grep -q 'qtbase_ru.qm) not found' "$work/gui.log"; then fail "the installed program did not find its Russian catalogue"; fi
echo "package test: $(basename "$deb") installs ${#expected[@]} checked files and starts"
