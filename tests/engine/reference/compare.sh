#!/bin/sh
# Renders BLOCKS blocks of STATE with the engine and with the Python model and compares the bytes.
# Usage: compare.sh DUMP_TOOL BLOCKS STATE
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$1" "$2" "$3" > "$dir/engine.raw"
python3 "$(dirname "$0")/engine_reference.py" "$2" "$3" > "$dir/model.raw"
cmp "$dir/engine.raw" "$dir/model.raw"
