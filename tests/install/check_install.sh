#!/usr/bin/env bash
# Installs the build into a staging folder and checks the installed tree as a desktop would:
# the desktop entry and the AppStream metainfo validate, the manual pages render, the installed
# command repairs a damaged sample; then builds the Debian package and has lintian check it.
#   tests/install/check_install.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$stage" >/dev/null

id=io.github.tarvel.TarvelForDraw
for f in bin/tarvel-draw bin/tarvel-draw-gui share/applications/$id.desktop \
         share/metainfo/$id.metainfo.xml share/icons/hicolor/scalable/apps/$id.svg \
         "share/tarvel-draw/help/Tarvel For Draw.chm" "share/tarvel-draw/help/Tarvel For Draw.html" \
         share/man/man1/tarvel-draw.1.gz share/man/man1/tarvel-draw-gui.1.gz \
         share/doc/tarvel-for-draw/copyright share/doc/tarvel-for-draw/changelog.gz; do
    [[ -f "$stage/$f" ]] || fail "not installed: $f"
done

# Graphics and Utility are both main categories: desktop-file-validate hints at that, and
# fails on errors only.
desktop-file-validate "$stage/share/applications/$id.desktop" >"$work/desktop.out" \
    || fail "the desktop entry does not validate: $(cat "$work/desktop.out")"
appstreamcli validate --no-net "$stage/share/metainfo/$id.metainfo.xml" >/dev/null \
    || fail "the metainfo does not validate"

# A page that renders holds its name section and no warnings from groff.
for page in tarvel-draw tarvel-draw-gui; do
    text=$(MANWIDTH=80 man -l "$stage/share/man/man1/$page.1.gz" 2>"$work/man.err")
    [[ ! -s "$work/man.err" ]] || fail "$page.1: $(cat "$work/man.err")"
    grep -q "^NAME" <<<"$text" || fail "$page.1 has no NAME section"
    grep -Eq -- "^ +$page[[:space:]]+- " <<<"$text" || fail "$page.1 does not name $page"
done
page=$(MANWIDTH=80 man -l "$stage/share/man/man1/tarvel-draw.1.gz" | col -b)
for documented in --quiet --jobs --report "The report"; do
    grep -q -- "$documented" <<<"$page" || fail "tarvel-draw.1 does not document $documented"
done

# The installed command repairs a damaged sample, wherever it was installed.
mkdir "$work/out"
"$stage/bin/tarvel-draw" -q -o "$work/out" "$source_dir/examples/GardenPlan_no_directory.odg" \
    >/dev/null
unzip -tq "$work/out/REC_GardenPlan_no_directory.odg" >/dev/null \
    || fail "the installed tarvel-draw made no sound repair"

# The package: built by CPack, checked by lintian (no errors).
(cd "$work" && cpack --config "$build/CPackDeb.cmake" >"$work/cpack.out" 2>&1) \
    || fail "cpack failed: $(cat "$work/cpack.out")"
deb=$(ls "$work"/tarvel-for-draw_*.deb)
dpkg-deb -c "$deb" >"$work/contents"
grep -q "usr/bin/tarvel-draw-gui$" "$work/contents" || fail "the package lacks tarvel-draw-gui"
lintian --fail-on error "$deb" >"$work/lintian.out" 2>&1 \
    || fail "lintian reports errors in $(basename "$deb"): $(cat "$work/lintian.out")"
echo "check_install: installed tree and package are sound"
