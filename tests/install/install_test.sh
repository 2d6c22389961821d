#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the prefix elsewhere and
# plays a level from there; the source tree is hidden from the game when the
# system lets a test mount over it.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/first" >"$work/install.log" || { cat "$work/install.log"; fail "install failed"; }
mv "$work/first" "$work/moved"
prefix=$work/moved

for f in bin/zigzag bin/zigzag-server lib/zigzag/zigzag_embedded_service.so share/zigzag/scenes/game.json share/zigzag/ads/catalogue.json \
         share/zigzag/fonts/DejaVuSans-Bold.ttf share/zigzag/fonts/DejaVuSans-Bold.LICENSE \
         share/applications/zigzag.desktop share/icons/hicolor/512x512/apps/zigzag.png share/doc/zigzag/LICENSE; do
  [[ -e $prefix/$f ]] || fail "$f was not installed"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/zigzag.desktop" || fail "the desktop entry is not valid"
fi
file "$prefix/share/icons/hicolor/512x512/apps/zigzag.png" 2>/dev/null | grep -q "512 x 512" \
  || python3 -c "import struct,sys; d=open(sys.argv[1],'rb').read(24); sys.exit(0 if d[:8]==b'\x89PNG\r\n\x1a\n' and struct.unpack('>II',d[16:24])==(512,512) else 1)" \
       "$prefix/share/icons/hicolor/512x512/apps/zigzag.png" || fail "the icon is no 512x512 PNG"

# Run COMMAND... with the source tree hidden (an empty folder mounted over it)
# when a user namespace is allowed; else as it is.
hidden() {
  if unshare -rm true 2>/dev/null; then
    unshare -rm sh -c 'mount -t tmpfs none "$0" && exec "$@"' "$source" "$@"
  else
    "$@"
  fi
}
if unshare -rm true 2>/dev/null; then echo "the source tree is hidden from the runs"; fi

cd "$work"
unset ZIGZAG_ASSET_DIR
status=0
hidden "$prefix/bin/zigzag" --headless --autoplay --levels 1 --seed 7 --data-dir "$work/data" \
  >"$work/out.txt" 2>"$work/err.txt" || status=$?
cat "$work/out.txt" "$work/err.txt"
[[ $status == 0 ]] || fail "the moved game exited with $status"
grep -q '^autoplay: 1 levels won, 0 runs lost' "$work/out.txt" || fail "no level was won"
[[ ! -s $work/err.txt ]] || fail "the run wrote to standard error"
[[ -f $work/data/settings.json ]] || fail "the run stored no settings"
# The run signs in to the service in process, whose module lies beside the game.
[[ -f $work/data/service.sqlite ]] || fail "the in-process service did not open its store"

# Without its assets the moved game does not reach for the source tree: it
# refuses with one line naming the folder it looked in.
mv "$prefix/share/zigzag" "$work/assets-aside"
status=0
"$prefix/bin/zigzag" --headless --autoplay --levels 1 --data-dir "$work/data2" >"$work/out2.txt" 2>"$work/err2.txt" || status=$?
[[ $status == 2 ]] || { cat "$work/out2.txt" "$work/err2.txt"; fail "without assets the game exited with $status, not 2"; }
grep -qF "$prefix/share/zigzag" "$work/err2.txt" || { cat "$work/err2.txt"; fail "the error does not name $prefix/share/zigzag"; }

# ZIGZAG_ASSET_DIR points the game at assets anywhere.
status=0
ZIGZAG_ASSET_DIR=$work/assets-aside hidden "$prefix/bin/zigzag" --headless --autoplay --levels 1 --seed 7 \
  --data-dir "$work/data3" >"$work/out3.txt" 2>&1 || status=$?
[[ $status == 0 ]] || { cat "$work/out3.txt"; fail "with ZIGZAG_ASSET_DIR the game exited with $status"; }
grep -q '^autoplay: 1 levels won' "$work/out3.txt" || fail "with ZIGZAG_ASSET_DIR no level was won"
echo "install test: ok"
