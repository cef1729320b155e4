#!/bin/sh
# Renders random states through vimbrel-render's .seq input and through the Python model and
# compares the bytes. Usage: compare_random.sh VIMBREL_RENDER BLOCKS SEED COUNT
set -eu
here=$(dirname "$0")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 "$here/random_states.py" "$3" "$4" "$dir"
for state in "$dir"/*.seq; do
  "$1" "$state" --blocks "$2" --output - > "$dir/engine.raw"
  python3 "$here/engine_reference.py" "$2" seq "$state" > "$dir/model.raw"
  cmp "$dir/engine.raw" "$dir/model.raw" || { cat "$state"; exit 1; }
done
echo "$4 random states agree"
