# Writes COUNT random states within the controls' ranges as .seq files, for cross-checking the engine.
# With "sine", states in which the bass drum plays its sine alone, often and loud, with the other
# tracks off, the filter open and a pitch envelope sweeping its phase: where the sine's last bit shows.
# Usage: random_states.py SEED COUNT OUTDIR [sine]
import os, random, sys

seed, count, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
sine = sys.argv[4:] == ['sine']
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
    if sine:
        sections[0][1][0] = ('sequence0', ''.join(rng.choice('0111') for _ in range(32)))
        sections[1][1][0] = ('enable', '1000')
        sections[1][1][3] = ('gain', [rng.uniform(0.2, 0.6), 0.0, 0.0, 0.0])
        sections[2] = ('BassDrum', [('ampDecay', [rng.uniform(0.5, 1.0)]), ('oscBlend', [0.0]),
                                    ('freqDecay', [rng.random()]), ('pitch', [rng.random(), rng.random()]),
                                    ('cutoff', [rng.uniform(0.6, 1.0), rng.uniform(0.6, 1.0)]),
                                    ('resonance', [rng.uniform(0.0, 0.3)])])
        sections[4] = ('Delay', [('delay', [knob()]), ('feedback', [0.0])])
    text = []
    for i, (name, items) in enumerate(sections):
        if i: text.append('')
        text.append('// ' + name)
        for key, value in items:
            text.append('%s = %s' % (key, value if isinstance(value, str) else floats(value)))
    with open(os.path.join(out, ('sine%02d.seq' if sine else 'state%02d.seq') % n), 'w', newline='\r\n') as f:
        f.write('\n'.join(text) + '\n')
