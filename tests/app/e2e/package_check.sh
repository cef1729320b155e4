#!/usr/bin/env bash
# The Debian package as cpack builds it from the build tree: both programs, the LV2 bundle, the desktop entry,
# the icons, the metainfo (valid for software centres) and any manual pages, with the library
# packages worked out by dpkg-shlibdeps, a changelog and a copyright file; lintian finds no error
# and no warning in it; the render tool from the package runs.
# Usage: package_check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap '[[ -n "${KEEP:-}" ]] || rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log" >&2
  fail "cpack could not build the package"
}
deb=$(ls "$work"/vimbrel_*.deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The package names alone, one a line.
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for library in libqt6widgets6 libqt6gui6 libqt6core6 libsdl2-2.0-0 libsndfile1 libstdc++6 libc6 \
  qt6-qpa-plugins libjack-jackd2-0 libsoxr0; do
  grep -Fqx "$library" <<<"$names" || fail "Depends lacks $library"
done

dpkg-deb -x "$deb" "$work/root"
id=org.vimbrel.Vimbrel
expected=(usr/bin/vimbrel usr/bin/vimbrel-render "usr/share/applications/$id.desktop"
  "usr/share/metainfo/$id.metainfo.xml" "usr/share/icons/hicolor/scalable/apps/$id.svg"
  "usr/share/icons/hicolor/256x256/apps/$id.png" "usr/share/mime/packages/$id.xml"
  usr/share/doc/vimbrel/changelog.gz
  usr/share/doc/vimbrel/copyright)
for page in "$source"/docs/man/*.1; do
  [[ -e $page ]] || continue
  expected+=("usr/share/man/man1/$(basename "$page").gz") # Debian wants them compressed
done
# The LV2 bundle, where the build makes it: every file of it in the LV2 folder.
if [[ -d "$build/vimbrel.lv2" ]]; then
  for file in "$build"/vimbrel.lv2/*; do
    expected+=("usr/lib/lv2/vimbrel.lv2/$(basename "$file")")
  done
fi
for file in "${expected[@]}"; do
  [[ -s "$work/root/$file" ]] || fail "the package lacks $file"
done
unexpected=$(cd "$work/root" && find . -type f | sed 's|^\./||' | sort |
  comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[[ -z "$unexpected" ]] || fail "the package holds more than it should: $unexpected"

appstreamcli validate --no-net "$work/root/usr/share/metainfo/$id.metainfo.xml" ||
  fail "the metainfo does not validate"
grep -qx "Icon=$id" "$work/root/usr/share/applications/$id.desktop" ||
  fail "the desktop entry does not name the installed icon"
grep -qx "Exec=vimbrel" "$work/root/usr/share/applications/$id.desktop" ||
  fail "the desktop entry does not start vimbrel"

# The file type: a database made from the packaged entry alone beside the system's names a
# .seq file by its name and by its first lines (which read like C) as the drum machine's.
mkdir -p "$work/share/mime/packages" "$work/home"
cp "$work/root/usr/share/mime/packages/$id.xml" "$work/share/mime/packages/"
update-mime-database "$work/share/mime" || fail "update-mime-database refuses the file type"
printf '// Sequence\r\nsequence0 = 10001000100010001000100010001001\r\n' >"$work/beat.seq"
cp "$work/beat.seq" "$work/beat.txt"
types=$(XDG_DATA_DIRS="$work/share:/usr/share" XDG_DATA_HOME="$work/home" /usr/bin/python3 -c '
import sys
from gi.repository import Gio
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    named, _ = Gio.content_type_guess(path, None)
    sniffed, _ = Gio.content_type_guess(None, data)
    print(named, sniffed, Gio.content_type_get_description(named))' "$work/beat.seq" "$work/beat.txt")
echo "file types: $types"
[[ $(sed -n 1p <<<"$types") == "application/x-vimbrel-sequence application/x-vimbrel-sequence Vimbrel 2 sequence" ]] ||
  fail "a .seq file is not known by its name and contents: $types"
[[ $(sed -n 2p <<<"$types" | cut -d' ' -f2) == application/x-vimbrel-sequence ]] ||
  fail "a sequence under another name is not known by its contents: $types"

# Debian's own checks: no error, no warning (the README explains the remaining notes).
lintian --allow-root --fail-on error,warning "$deb" || fail "lintian finds fault with the package"
# The packaged LV2 bundle validates and lilv finds the plug-in in it.
if [[ -d "$build/vimbrel.lv2" ]]; then
  report=$(lv2_validate "$work"/root/usr/lib/lv2/vimbrel.lv2/*.ttl 2>&1) || fail "$report"
  grep -q '^Found 0 errors' <<<"$report" || fail "the packaged bundle does not validate: $report"
  LV2_PATH="$work/root/usr/lib/lv2" lv2ls | grep -qx 'http://vimbrel.org/plugins/vimbrel2' ||
    fail "lilv does not find the plug-in in the package"
fi

# The packaged render tool runs and renders a block (2 205 samples, 4 410 bytes).
bytes=$("$work/root/usr/bin/vimbrel-render" --blocks 1 --output - | wc -c)
[[ $bytes -eq 4410 ]] || fail "the packaged render tool wrote $bytes bytes"
echo "PASS"
