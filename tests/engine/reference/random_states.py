# Writes COUNT random states within the controls' ranges as .seq files, for cross-checking the engine.
# Usage: random_states.py SEED COUNT OUTDIR
import os, random, sys

seed, count, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = random.Random(seed)

def floats(values): return ''.join('%f ' % v for v in values)

for n in range(count):
    density = rng.choice([0.15, 0.3, 0.6])
    rows = [''.join('1' if rng.random() < density else '0' for _ in range(32)) for _ in range(4)]
    knob = lambda: rng.choice([rng.random(), rng.random(), 0.0, 1.0])
    drum = lambda: [('ampDecay', [knob()]), ('oscBlend', [knob()]), ('freqDecay', [knob()]),
                    ('pitch', [knob(), knob()]), ('cutoff', [knob(), knob()]), ('resonance', [knob()])]
    sections = [
        ('Sequence', [('sequence%d' % t, rows[t]) for t in range(4)] + [('blend', [knob() for _ in range(32)])]),
        ('Master', [('enable', ''.join(rng.choice('1110') for _ in range(4))), ('volume', [rng.uniform(0.3, 1.0)]),
                    ('bpm', [float(rng.choice([rng.randint(60, 300), rng.uniform(1, 300)]))]),
                    ('gain', [knob() for _ in range(4)])]),
        ('BassDrum', drum()),
        ('SnareDrum', drum()),
        ('Delay', [('delay', [knob()]), ('feedback', [knob()])]),
    ]
    text = []
    for i, (name, items) in enumerate(sections):
        if i: text.append('')
        text.append('// ' + name)
        for key, value in items:
            text.append('%s = %s' % (key, value if isinstance(value, str) else floats(value)))
    with open(os.path.join(out, 'state%02d.seq' % n), 'w', newline='\r\n') as f:
        f.write('\n'.join(text) + '\n')
