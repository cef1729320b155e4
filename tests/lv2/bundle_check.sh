#!/bin/sh
# Installs the build into a fresh prefix and checks the LV2 bundle there:
# lv2_validate finds no error, and lilv sees the plug-in with all its ports.
set -eu
build=$1
uri=http://vimbrel.org/plugins/vimbrel2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
bundle=$prefix/lib/lv2/vimbrel.lv2
for f in manifest.ttl vimbrel.ttl vimbrel.so; do
  [ -f "$bundle/$f" ] || { echo "the bundle lacks $f"; exit 1; }
done
report=$(lv2_validate "$bundle"/*.ttl 2>&1) || { echo "$report"; exit 1; }
echo "$report" | grep -q '^Found 0 errors' || { echo "$report"; exit 1; }
info=$(LV2_PATH=$prefix/lib/lv2 lv2info "$uri")
ports=$(echo "$info" | grep -c '^	Port ')
[ "$ports" -eq 191 ] || { echo "lilv sees $ports ports, not 191"; echo "$info"; exit 1; }
echo "$info" | grep -q 'Symbol:.*seq3_31' || { echo "no port seq3_31"; exit 1; }

# A host's generic view shows the controls in the panel's five sections, and
# the version as a release: an even minor version above 0.
groups=$(echo "$info" | sed -n 's/^		Group: *//p' | sort | uniq -c | awk '{ print $2 "=" $1 }' | tr '\n' ' ')
expected="$uri#bassDrum=8 $uri#delay=2 $uri#master=10 $uri#sequence=160 $uri#snareDrum=8 "
[ "$groups" = "$expected" ] || { echo "port groups: $groups, not $expected"; exit 1; }
minor=$(sed -n 's/^ *lv2:minorVersion \([0-9]*\) ;$/\1/p' "$bundle/vimbrel.ttl")
[ -n "$minor" ] && [ "$minor" -gt 0 ] && [ $((minor % 2)) -eq 0 ] ||
  { echo "lv2:minorVersion $minor is a development version"; exit 1; }
grep -q 'lv2:microVersion [0-9]* ;' "$bundle/vimbrel.ttl" || { echo "no lv2:microVersion"; exit 1; }
grep -q 'doap:license <' "$bundle/vimbrel.ttl" || { echo "no doap:license"; exit 1; }
grep -q 'doap:maintainer' "$bundle/vimbrel.ttl" || { echo "no doap:maintainer"; exit 1; }
# The plug-in and its panel carry engines of their own and no copy of the
# program's engine or its output ring, whose one copy two instances would share.
for module in "$bundle"/vimbrel.so "$bundle"/vimbrel_ui.so; do
  [ -f "$module" ] || continue
  shared=$(nm -C "$build/vimbrel.lv2/$(basename "$module")" | grep -E ' (globalEngine|outputRing|renderedBlocks)$' || true)
  [ -z "$shared" ] || { echo "$(basename "$module") holds the program's own state:"; echo "$shared"; exit 1; }
done
echo "bundle valid, $ports ports"
