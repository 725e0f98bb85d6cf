#!/usr/bin/env bash
# The Debian package as a user gets it: cpack makes the .deb from the already-built tree,
# dpkg -x unpacks it into a temporary root, and both programs run from there: mkdist makes
# a distribution with the packaged setup, which installs it unattended, and the
# quenby-setup launcher installs it again from the folder given and from a disc image of it.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/package-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "package test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 zlib1g libpng16-16 libiso9660-11 libcdio19; do
  grep -q "$lib" <<<"$depends" || fail "the dependencies lack $lib"
done
dpkg -x "$deb" "$work/root"
usr=$work/root/usr
for f in bin/mkdist bin/quenby-setup lib/quenby-setup/setup; do
  [ -x "$usr/$f" ] || fail "$f is missing from the package"
done
ls "$usr"/share/man/man1/mkdist.1* >/dev/null || fail "no manual page for mkdist"
ls "$usr"/share/man/man1/quenby-setup.1* >/dev/null || fail "no manual page for quenby-setup"
[ -f "$usr/share/doc/quenby-setup/control-file.md" ] || fail "no control-file.md"

"$usr/bin/mkdist" --version | grep -q '^mkdist ' || fail "mkdist --version"
"$usr/bin/mkdist" init "$work/src" >/dev/null
"$usr/bin/mkdist" build "$work/src" "$work/dist" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "mkdist build"; }
cmp -s "$work/dist/setup" "$usr/lib/quenby-setup/setup" || fail "build did not take the packaged setup"

printf 'dialog 122\ntype 1042 C:\\GAMES\nclick 1050\ndialog 127\nclick 1\n' >"$work/answers.txt"
env -u DISPLAY SETUP_PREFIX="$work/prefix" SETUP_UI="script:$work/answers.txt" \
  SETUP_TRANSCRIPT="$work/transcript.txt" timeout 120 "$work/dist/setup" 2>"$work/setup.log" ||
  { cat "$work/setup.log" "$work/transcript.txt"; fail "the packaged setup did not install"; }
[ -f "$work/prefix/drive_c/GAMES/My Game Deluxe/GAME.EXE" ] || fail "nothing was installed"

# The launcher runs the packaged program on a distribution folder that has no setup of its own.
rm "$work/dist/setup"
env -u DISPLAY SETUP_PREFIX="$work/prefix2" SETUP_UI="script:$work/answers.txt" \
  SETUP_TRANSCRIPT="$work/launcher.txt" timeout 120 "$usr/bin/quenby-setup" "$work/dist" 2>"$work/launcher.log" ||
  { cat "$work/launcher.log" "$work/launcher.txt"; fail "quenby-setup <folder> did not install"; }
[ -f "$work/prefix2/drive_c/GAMES/My Game Deluxe/GAME.EXE" ] || fail "quenby-setup <folder> installed nothing"
zcat -f "$usr"/share/man/man1/quenby-setup.1* | grep -q 'distribution folder' ||
  fail "the manual page does not tell the distribution folder argument"
"$usr/bin/quenby-setup" --version | grep -q '^setup ' || fail "quenby-setup does not pass its arguments on"

# The desktop entry opens disc images with the launcher, which installs from the image itself.
desktop=$usr/share/applications/quenby-setup.desktop
[ -f "$desktop" ] || fail "no desktop entry"
grep -qx 'MimeType=application/x-cd-image;application/x-cue;' "$desktop" || fail "the desktop entry opens no disc images"
grep -qx 'Exec=quenby-setup %f' "$desktop" || fail "the desktop entry does not run quenby-setup on the file"
if command -v xorriso >/dev/null; then
  xorriso -as mkisofs -quiet -J -R -o "$work/game.iso" "$work/dist" 2>"$work/xorriso.log" || { cat "$work/xorriso.log"; fail "xorriso"; }
  env -u DISPLAY SETUP_PREFIX="$work/prefix3" SETUP_UI="script:$work/answers.txt" \
    SETUP_TRANSCRIPT="$work/image.txt" timeout 120 "$usr/bin/quenby-setup" "$work/game.iso" 2>"$work/image.log" ||
    { cat "$work/image.log" "$work/image.txt"; fail "quenby-setup <image> did not install"; }
  [ -f "$work/prefix3/drive_c/GAMES/My Game Deluxe/GAME.EXE" ] || fail "quenby-setup <image> installed nothing"
elif [ "${CI:-}" = true ]; then
  fail "xorriso is not installed (CI=true: scripts/deps.sh installs it)"
fi
echo "package test: $(basename "$deb") installs and runs"
