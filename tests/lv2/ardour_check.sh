#!/usr/bin/env bash
# The plug-in in Ardour 7, headless on its dummy back-end: a session at
# 125 bpm exported twice from bar 1, and once from bar 3, gives the same
# samples each time, and those are the render tool's from the top
# (--from-top) to the sample: every stroke on its step.
# Usage: ardour_check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$2
uri=http://vimbrel.org/plugins/vimbrel2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v ardour7-lua >/dev/null || { echo "FAIL: ardour7-lua is not installed (Debian's ardour)"; exit 1; }

tempo=125
samples=441000                     # ten seconds
bar3=$((2 * 4 * 44100 * 60 / tempo))  # two bars of four beats
# The delay time's parameter: control ports count from 0 in Ardour, after
# the audio and the two atom ports.
delay=$(awk '/lv2:symbol "delay"/ { print found - 3; exit } /lv2:index/ { found = $2 }' \
        "$build/vimbrel.lv2/vimbrel.ttl")

mkdir -p "$work/lv2" "$work/config/ardour7/export" "$work/out" "$work/home"
ln -s "$build/vimbrel.lv2" "$work/lv2/vimbrel.lv2"
preset=7c0e2a34-5b1d-4f6e-9a83-2d4b6c8e1f05
# 32-bit float WAV at the session's rate, named after nothing but its label.
cat >"$work/config/ardour7/export/vimbrel-check.preset" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$preset" name="Vimbrel check">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="0" path=""/>
    <Field name="label" enabled="1" value=""/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
XML

# The state the session plays: start-up's, with the delay set as the script sets it.
"$build/vimbrel-render" --resave=- | sed -e 's/^delay = .*/delay = 0.250000 /' \
  -e 's/^feedback = .*/feedback = 0.500000 /' >"$work/state.seq"
"$build/vimbrel-render" --from-top --blocks=$((samples / 2205 + 1)) --output=- "$work/state.seq" \
  >"$work/render.raw"

# One Ardour run; Ardour 7.3's own export machinery now and then ends the
# process with a heap error (glibc's abort, or a segmentation fault), with
# any plug-in in the track, Debian's own instruments too: such a run is made
# again, up to four times. Any other failure, or different samples, fails.
ardour() {
  local stage=$1 take=$2 from=$3 attempt status
  for attempt in 1 2 3 4; do
    [[ $stage == create ]] && rm -rf "$work/session"
    status=0
    HOME=$work/home XDG_CONFIG_HOME=$work/config LV2_PATH=$work/lv2 \
      VIMBREL_STAGE=$stage VIMBREL_TAKE=$take VIMBREL_FROM=$from VIMBREL_SESSION=$work/session \
      VIMBREL_URI=$uri VIMBREL_OUT=$work/out VIMBREL_PRESET=$preset VIMBREL_TEMPO=$tempo \
      VIMBREL_LENGTH=$samples VIMBREL_DELAY_PARAM=$delay \
      timeout 240 ardour7-lua "$source/ardour_export.lua" >"$work/ardour.log" 2>&1 || status=$?
    if [[ $status -eq 0 ]] && grep -q '^exported' "$work/ardour.log"; then return 0; fi
    if [[ $status -ne 134 && $status -ne 139 ]]; then break; fi
    echo "Ardour ended with status $status ($(grep -E 'corrupt|free|malloc' "$work/ardour.log" | tail -1)); again"
  done
  echo "FAIL: the Ardour session ($stage, $take) ended with status $status"
  tail -20 "$work/ardour.log"
  exit 1
}
# Made and exported; opened again and exported after standing, as a second
# export of the session is; and opened again and exported from bar 3.
ardour create first 0
ardour load second 0
ardour load bar3 "$bar3"

/usr/bin/python3 - "$work" "$samples" <<'PY'
import struct, sys
work, samples = sys.argv[1], int(sys.argv[2])

def channels(path):
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    at, fmt, body = 12, None, None
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if chunk == b"fmt ":
            fmt = struct.unpack("<HHIIHH", data[at + 8:at + 24])
        elif chunk == b"data":
            body = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    tag, count, rate, _, _, bits = fmt
    assert (tag, rate, bits) == (3, 44100, 32), (path, fmt)
    values = struct.unpack("<%df" % (len(body) // 4), body)
    return [values[c::count] for c in range(count)]

raw = open(work + "/render.raw", "rb").read()
render = [v / 32768.0 for v in struct.unpack("<%dh" % (len(raw) // 2), raw)][:samples]
failed = False
for name in ("first", "second", "bar3"):
    for number, channel in enumerate(channels("%s/out/%s.wav" % (work, name))):
        if len(channel) < samples:
            print("FAIL: %s, channel %d: %d samples, not %d" % (name, number, len(channel), samples))
            failed = True
            continue
        wrong = [i for i in range(samples) if channel[i] != render[i]]
        if wrong:
            print("FAIL: %s, channel %d: %d samples differ from the render from the top, the first "
                  "at %d (%r, not %r)" % (name, number, len(wrong), wrong[0], channel[wrong[0]],
                                          render[wrong[0]]))
            failed = True
if max(abs(v) for v in render) < 0.3:
    print("FAIL: the render is silent")
    failed = True
if failed:
    sys.exit(1)
print("three exports, each the render from the top to the sample")
PY
