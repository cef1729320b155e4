#!/usr/bin/env bash
# Builds the render tool and the unit tests for 64-bit ARM with Debian's cross
# compiler and the arm64 libraries of multiarch, runs them under qemu-user, and
# checks that the ARM build computes byte for byte what the native build does:
# the start-up state, the busy state, states within the controls' ranges, and
# states with values no control produces (huge, negative, denormal, beyond the
# float range so that the reader stores infinities and the engine meets NaNs).
# Each state is compared as its 16-bit render, as the engine's doubles before
# their conversion (which hides a drift of a few ulps), as the .seq file Save
# writes back and as its MIDI file; the in-range states also as seamless loops,
# whose ends follow from the step lengths. Different CPUs round alike only if nothing fuses
# multiply-adds or picks instructions by machine, so the ARM tree's compile
# commands are checked for that first.
# Then the native build runs as older x86-64 CPUs under qemu-x86_64 (below).
# Usage: cross-check.sh [--cpu-models-only] [NATIVE_BUILD [ARM_BUILD]]   (default: build build-aarch64)
set -euo pipefail
cd "$(dirname "$0")/.."
arm_stage=1
if [[ ${1:-} == --cpu-models-only ]]; then
  arm_stage=0
  shift
fi
native=${1:-build}
arm=${2:-build-aarch64}
jobs=$(nproc 2>/dev/null || echo 2)
blocks=400 # 20 s: several bars at most tempos, and the delay's feedback built up
qemu=(qemu-aarch64) # the arm64 runtime comes from multiarch, as in the toolchain file

for tool in vimbrel-render tests/engine/engine_render_dump tests/cross/engine_double_dump; do
  tool=$native/$tool
  [[ -x "$tool" ]] || { echo "cross-check: build the native tree $native first ($tool is missing)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ((arm_stage)); then
cmake --no-warn-unused-cli -S . -B "$arm" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
  -DVIMBREL_GUI=OFF -DVIMBREL_LV2=OFF -DVIMBREL_TESTS=ON -DVIMBREL_BENCH=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build "$arm" -j "$jobs"

# An ELF file's e_machine is 183 for AArch64: a toolchain file that silently
# fell back to the host compiler would make every comparison below trivial.
machine=$(od -An -tu2 -j18 -N2 "$arm/vimbrel-render" | tr -d ' ')
[[ "$machine" == 183 ]] || { echo "cross-check: $arm/vimbrel-render is not an AArch64 program" >&2; exit 1; }

python3 - "$arm/compile_commands.json" <<'EOF'
import json, re, sys
entries = json.load(open(sys.argv[1]))
bad = [e['file'] for e in entries
       if '-ffp-contract=off' not in e['command']
       or re.search(r'(^|\s)(-march=|-mcpu=|-mtune=|-ffast-math|-Ofast|-ffp-contract=(fast|on))', e['command'])]
if not entries or bad:
    sys.exit('cross-check: %d files compiled without -ffp-contract=off, or with machine-specific or '
             'fast-math flags: %s' % (len(bad), ', '.join(bad[:5] or ['(no compile commands)'])))
print('%d ARM compile commands: -ffp-contract=off, no -march, -mcpu or fast-math' % len(entries))
EOF

# The unit tests, golden renders among them, under the emulator. A test that
# starts a program by its path cannot start an ARM program on this host: the
# tests the host runs itself (their command does not begin with the emulator;
# the Python model comparisons, which run below through a wrapper instead) and
# the render tool's end-to-end tests, whose argument and exit-status checks do
# not depend on the CPU, are left to the native build. The time-out ends a test
# that hangs under emulation in minutes, not in ctest's 25.
skip=$(ctest --test-dir "$arm" --show-only=json-v1 | python3 -c '
import json, os, sys
tests = json.load(sys.stdin)["tests"]
names = [t["name"] for t in tests
         if os.path.basename(t.get("command", [""])[0]) != "qemu-aarch64"
         or any(os.path.basename(a) == "render_tool_tests" for a in t["command"])]
print("%d of %d ARM tests start a program by its path and are left to the native build"
      % (len(names), len(tests)), file=sys.stderr)
escape = lambda name: "".join("\\" + c if c in "^$.[]*+?()|\\" else c for c in name)
print("^(" + "|".join(map(escape, names)) + ")$" if names else "")')
ctest --no-tests=error --test-dir "$arm" --output-on-failure -j "$jobs" --timeout 120 \
  ${skip:+-E "$skip"}

armrender=$(realpath "$arm/vimbrel-render")
armdump=$(realpath "$arm/tests/engine/engine_render_dump")
printf '#!/bin/sh\nexec %q %q "$@"\n' "${qemu[@]}" "$armrender" > "$work/arm-render"
printf '#!/bin/sh\nexec %q %q "$@"\n' "${qemu[@]}" "$armdump" > "$work/arm-dump"
chmod +x "$work/arm-render" "$work/arm-dump"

# The plain Python model against the ARM build, as the native tests check the native build.
tests/engine/reference/compare.sh "$work/arm-dump" 60 startup
tests/engine/reference/compare.sh "$work/arm-dump" 60 busy
tests/engine/reference/compare_random.sh "$work/arm-render" 40 2026 6
fi

mkdir "$work/states"
python3 tests/engine/reference/random_states.py 4242 6 "$work/states"
python3 - "$work/states" <<'EOF'
# In-range states with a few values no control produces: each targets one
# item, and two more values anywhere go wild as well. 1e40 overflows to an
# infinity as the reader stores it; the reader has no NaN, but infinities
# soon give the engine some (an infinite gain times a silent voice's zero).
import os, random, sys
out = sys.argv[1]
rng = random.Random(9001)
wild = ['-0.5', '1.5', '2', '-1', '7.25', '1e6', '-1e6', '3e38', '-3e38', '1e40', '-1e40',
        '1e-42', '-1e-45', '-0', '1.000001']
targets = [('BassDrum', 'resonance', '7.25'), ('SnareDrum', 'resonance', '-1e6'),
           ('BassDrum', 'cutoff', '1e40'), ('SnareDrum', 'pitch', '-3e38'),
           ('BassDrum', 'ampDecay', '-0.5'), ('SnareDrum', 'freqDecay', '1e-42'),
           ('BassDrum', 'oscBlend', '1e6'), ('Delay', 'delay', '1e40'), ('Delay', 'delay', '-1'),
           ('Delay', 'feedback', '1.5'), ('Master', 'bpm', '1e40'), ('Master', 'bpm', '-120'),
           ('Master', 'gain', '-1e40'), ('Sequence', 'blend', '-1e40')]
sizes = {'blend': 32, 'gain': 4, 'pitch': 2, 'cutoff': 2}

def in_range():
    knob = lambda: '%f' % rng.choice([rng.random(), rng.random(), 0.0, 1.0])
    drum = lambda: {k: [knob() for _ in range(sizes.get(k, 1))]
                    for k in ['ampDecay', 'oscBlend', 'freqDecay', 'pitch', 'cutoff', 'resonance']}
    return {'Sequence': dict([('sequence%d' % t, ''.join(rng.choice('0001') for _ in range(32)))
                              for t in range(4)] + [('blend', [knob() for _ in range(32)])]),
            'Master': {'enable': ''.join(rng.choice('1110') for _ in range(4)),
                       'volume': ['%f' % rng.uniform(0.2, 0.6)], 'bpm': ['%f' % rng.uniform(60, 200)],
                       'gain': [knob() for _ in range(4)]},
            'BassDrum': drum(), 'SnareDrum': drum(),
            'Delay': {'delay': [knob()], 'feedback': ['%f' % rng.uniform(0, 0.8)]}}

for n, (section, key, value) in enumerate(targets):
    state = in_range()
    numbers = [(s, k) for s in state for k in state[s] if isinstance(state[s][k], list)]
    for s, k, v in [(section, key, value)] + [rng.choice(numbers) + (rng.choice(wild),) for _ in range(2)]:
        state[s][k][rng.randrange(len(state[s][k]))] = v
    text = '\r\n'.join('// %s\r\n' % s + ''.join(
        '%s = %s\r\n' % (k, v if isinstance(v, str) else ' '.join(v)) for k, v in items.items())
        for s, items in state.items())
    with open(os.path.join(out, 'wild%02d-%s-%s.seq' % (n, key, value)), 'w', newline='') as f:
        f.write(text)
EOF

# Runs PROGRAM ARGS... of one build, the words of $emulator first: standard output
# goes to FILE, or with ARGS naming @OUT@, that file is the output instead.
run_build() { # BUILD FILE PROGRAM ARGS...
  local build=$1 file=$2 program=$3
  shift 3
  if [[ " $* " == *" @OUT@ "* ]]; then
    "${emulator[@]}" "$build/$program" "${@//@OUT@/$file}" > /dev/null 2> "$file.err"
  else
    "${emulator[@]}" "$build/$program" "$@" > "$file" 2> "$file.err"
  fi
}

# The same bytes, or for doubles the same doubles with any NaN taken as a NaN:
# its sign and payload vary with the compiler and the CPU (an infinity less an
# infinity, say), and the 16-bit sample never shows them.
same_output() { # KIND FILE FILE
  if [[ $1 != doubles ]]; then
    cmp "$2" "$3"
    return
  fi
  python3 - "$2" "$3" <<'EOF'
import array, sys
a, b = (array.array('d', open(name, 'rb').read()) for name in sys.argv[1:])
if len(a) != len(b):
    sys.exit('%s and %s differ in length' % (sys.argv[1], sys.argv[2]))
differ = [i for i, (x, y) in enumerate(zip(a, b))
          if not (x != x and y != y) and array.array('d', [x]).tobytes() != array.array('d', [y]).tobytes()]
if differ:
    sys.exit('%d doubles differ, the first at %d: %r and %r' % (len(differ), differ[0], a[differ[0]], b[differ[0]]))
EOF
}

# Runs one command with both builds: the exit statuses and the output must
# agree (same_output). KIND is samples or loop (16-bit), doubles (the engine's samples before
# their conversion), or file, midi or wav (ARGS name @OUT@, the output file).
# 16-bit renders also count their distinct values, since two builds that both
# render silence, or nothing but the clamp, agree without showing anything.
compared=0
differed=()
telling=0
check() { # NAME KIND PROGRAM ARGS...
  local name=$1 kind=$2 status_native=0 status_arm=0 ext=out
  shift 2
  [[ $kind == wav ]] && ext=wav
  rm -f "$work/native.$ext" "$work/arm.$ext"
  emulator=()
  run_build "$native" "$work/native.$ext" "$@" || status_native=$?
  emulator=("${other_emulator[@]}")
  run_build "$other_build" "$work/arm.$ext" "$@" || status_arm=$?
  compared=$((compared + 1))
  if [[ $status_native != "$status_arm" ]] || ! same_output "$kind" "$work/native.$ext" "$work/arm.$ext"; then
    differed+=("$name ($kind)")
    echo "DIFFERS: $name, $kind (exit status $status_native native, $status_arm $other_name)"
  elif ((status_native != 0 && status_native != 3)); then
    differed+=("$name ($kind)")
    echo "FAILED on both builds: $name, $kind (exit status $status_native)"
    cat "$work/native.$ext.err"
  elif [[ $kind == samples ]]; then
    local distinct
    distinct=$(python3 -c 'import sys; d = open(sys.argv[1], "rb").read()
print(len({d[i:i + 2] for i in range(0, len(d), 2)}))' "$work/native.$ext")
    ((distinct < 1000)) || telling=$((telling + 1))
    printf '  %-32s the same on both, %6d distinct sample values\n' "$name" "$distinct"
  fi
}

failed=0
dump=tests/cross/engine_double_dump
if ((arm_stage)); then
other_build=$arm
other_emulator=("${qemu[@]}")
other_name=ARM
check startup samples vimbrel-render --blocks "$blocks" --output -
check startup doubles "$dump" "$blocks"
check busy samples tests/engine/engine_render_dump "$blocks" busy
check busy doubles "$dump" "$blocks" busy
# A .wav file, written by the arm64 libsndfile on one side and the host's on the other.
check startup wav vimbrel-render --blocks "$blocks" --output @OUT@
check startup loop vimbrel-render --loops 2 --output -
check startup midi vimbrel-render --blocks "$blocks" --midi @OUT@
# A performance of controllers by a MIDI map: every knob, fader and the tempo
# bound (7-bit controllers, 14-bit pairs and NRPNs on several channels), each
# swept to catch its value and then moved about, with notes striking between.
python3 - "$work" <<'EOF'
import random, struct, sys
out = sys.argv[1]
rng = random.Random(34)
names = (['seqKnob%02d' % s for s in range(32)] + ['gain%d' % t for t in range(4)] +
         ['masterVolume', 'masterBpm', 'delay', 'feedback'] +
         [d + k for d in ('bd', 'sd') for k in ('PitchA', 'PitchB', 'OscBlend', 'AmpDecay',
                                                 'FreqDecay', 'CutoffA', 'CutoffB', 'Reso')])
ccs = [n for n in range(64, 120) if not 96 <= n <= 101]
pairs = [n for n in range(32) if n != 6]
lines, senders = ['vimbrel-midi-map 1'], []
for i, name in enumerate(names):
    channel, kind = i % 16, ('cc', 'cc14', 'nrpn')[i % 3]
    number = {'cc': ccs[i % len(ccs)], 'cc14': pairs[i % len(pairs)], 'nrpn': 100 + i}[kind]
    lines.append('%s %s %d %d' % (name, kind, number, channel + 1))
    senders.append((kind, channel, number))
open(out + '/performance.midimap', 'w').write('\n'.join(lines) + '\n')
events = []  # (tick, bytes)
def send(tick, kind, channel, number, v14):
    status = 0xB0 | channel
    if kind == 'cc':
        events.append((tick, bytes([status, number, v14 >> 7])))
    elif kind == 'cc14':
        events.append((tick, bytes([status, number, v14 >> 7])))
        events.append((tick, bytes([status, number + 32, v14 & 127])))
    else:
        events.extend([(tick, bytes([status, 99, number >> 7])), (tick, bytes([status, 98, number & 127])),
                       (tick, bytes([status, 6, v14 >> 7])), (tick, bytes([status, 38, v14 & 127]))])
for kind, channel, number in senders:
    send(0, kind, channel, number, 0)
    send(1, kind, channel, number, 16383)
for _ in range(3000):
    kind, channel, number = rng.choice(senders)
    send(rng.randrange(2, 400 * 2205), kind, channel, number, rng.randrange(16384))
for _ in range(300):
    events.append((rng.randrange(400 * 2205), bytes([0x99, rng.choice((36, 38, 42)), 100])))
events.sort(key=lambda e: e[0])
body, last = bytearray(), 0
for tick, data in events:
    delta, last = tick - last, tick
    groups = [delta & 127]
    while delta > 127:
        delta >>= 7
        groups.append(delta & 127 | 128)
    body += bytes(reversed(groups)) + data
body += b'\x00\xff\x2f\x00'
# 22 050 ticks a quarter at the default 120 bpm: a tick is a sample.
open(out + '/performance.mid', 'wb').write(b'MThd' + struct.pack('>IHHH', 6, 0, 1, 22050) +
                                            b'MTrk' + struct.pack('>I', len(body)) + bytes(body))
EOF
check performance samples vimbrel-render --midi-in "$work/performance.mid" \
  --midi-map "$work/performance.midimap" --blocks "$blocks" --output -
check performance-state samples vimbrel-render "$work/states/state00.seq" \
  --midi-in "$work/performance.mid" --midi-map "$work/performance.midimap" --blocks "$blocks" --output -
states=2
for state in "$work"/states/*.seq; do
  name=$(basename "$state" .seq)
  check "$name" samples vimbrel-render "$state" --blocks "$blocks" --output -
  check "$name" doubles "$dump" "$blocks" "$state"
  check "$name" file vimbrel-render "$state" --resave @OUT@
  check "$name" midi vimbrel-render "$state" --blocks "$blocks" --midi @OUT@
  # Odd tempos make loops of many minutes: only the in-range states loop.
  if [[ $name == state* ]]; then check "$name" loop vimbrel-render "$state" --loops 2 --output -; fi
  states=$((states + 1))
done
echo "$states states, $compared comparisons (16-bit samples, doubles, resaved .seq, MIDI, loops, a .wav;" \
  "renders of $blocks blocks) of AArch64 under qemu-user against the native build: ${#differed[@]} differ;" \
  "$telling renders have 1000 or more distinct sample values"
if ((${#differed[@]} > 0)); then
  echo "cross-check: differing: ${differed[*]}" >&2
  failed=1
fi
if ((telling < 12)); then
  echo "cross-check: fewer than 12 renders with 1000 distinct sample values: the states show too little" >&2
  failed=1
fi
fi # the ARM stage

# The native build again as older x86-64 CPUs under qemu-x86_64: without AVX and
# FMA (Westmere), with AVX and without FMA (SandyBridge), and with both
# (Haswell). The C library picks its mathematical functions by the CPU's
# features, so these show any result left to it that the CPU changes. Each
# state is compared as its 16-bit render and as the engine's doubles; besides
# the golden, random and wild states above, states that play the bass drum's
# sine alone, where its last bit shows.
python3 tests/engine/reference/random_states.py 3131 8 "$work/states" sine
for model in Westmere SandyBridge Haswell; do
  other_build=$native
  other_emulator=(qemu-x86_64 -cpu "$model")
  other_name=$model
  compared=0
  differed=()
  check "startup on $model" samples vimbrel-render --blocks "$blocks" --output -
  check "startup on $model" doubles "$dump" "$blocks"
  check "busy on $model" samples tests/engine/engine_render_dump "$blocks" busy
  check "busy on $model" doubles "$dump" "$blocks" busy
  for state in "$work"/states/*.seq; do
    name="$(basename "$state" .seq) on $model"
    check "$name" samples vimbrel-render "$state" --blocks "$blocks" --output -
    check "$name" doubles "$dump" "$blocks" "$state"
  done
  echo "$compared comparisons (16-bit samples and doubles) of the native build run as $model under" \
    "qemu-x86_64 against the native run: ${#differed[@]} differ"
  if ((${#differed[@]} > 0)); then
    echo "cross-check: differing as $model: ${differed[*]}" >&2
    failed=1
  fi
done
exit "$failed"
