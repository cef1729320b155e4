# A deliberately plain model of the engine, written apart from the C++ code, to cross-check it sample for sample.
import ctypes, math, struct, sys
def s(x): return ctypes.c_float(x).value
INF=float('inf')
# Usage: engine_reference.py BLOCKS [startup | busy | seq FILE.seq]  (raw 16-bit samples on stdout)
mode = sys.argv[2] if len(sys.argv) > 2 else 'startup'
busy = mode == 'busy'
blocks = int(sys.argv[1])
steps=[[0]*4 for _ in range(32)]; blend=[0.0]*32
for st in range(32): steps[st][0] = 1 if (st%4==0 or st==31) else 0
M=dict(bpm=125.0, enable=[1,1,1,1], volume=1.0, gain=[0.5]*4)
BD=dict(ampDecay=0.03125, oscBlend=0.0, freqDecay=0.03125, pitch=[0.0,0.0], cutoff=[1.0,1.0], resonance=0.0)
SD=dict(ampDecay=0.0, oscBlend=0.0, freqDecay=0.0, pitch=[0.0,0.0], cutoff=[0.0,0.0], resonance=0.0)
DL=dict(delay=0.0, feedback=0.0)
if busy:
    for st in range(32):
        steps[st][0] = 1 if (st%4==0 or st==31 or st%8==6) else 0
        steps[st][1] = 1 if (st%8==4 or st%16==14) else 0
        steps[st][2] = 1 if (st%2==1 or st%4==2) else 0
        steps[st][3] = 1 if st%3==0 else 0
        blend[st] = s(s(float(st)) / s(31.0))   # float(s)/31.0f in single
    M.update(bpm=132.0, volume=s(0.8)); M['gain']=[0.5, s(0.4), s(0.3), 0.5]
    BD=dict(ampDecay=0.25, oscBlend=s(0.3), freqDecay=s(0.06), pitch=[s(0.2),s(0.35)], cutoff=[s(0.4),s(0.9)], resonance=s(0.6))
    SD=dict(ampDecay=s(0.12), oscBlend=s(0.6), freqDecay=s(0.03), pitch=[s(0.45),s(0.55)], cutoff=[0.5,s(0.8)], resonance=s(0.3))
    DL=dict(delay=0.1875, feedback=s(0.45))
if mode == 'seq':
    # A file as the writer lays it out: "key = values" rows under "// Section" lines,
    # each number read to the nearest float by the C library, as strtof does.
    libc = ctypes.CDLL(None)
    libc.strtof.restype = ctypes.c_float
    libc.strtof.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    def num(t): return float(libc.strtof(t.encode(), None))
    record = None
    records = {'Master': M, 'BassDrum': BD, 'SnareDrum': SD, 'Delay': DL}
    for line in open(sys.argv[3], encoding='ascii'):
        line = line.strip()
        if not line: continue
        if line.startswith('// '):
            record = records.get(line[3:]); continue
        key, _, value = line.partition(' = ')
        fields = value.split()
        if key.startswith('sequence'):
            t = int(key[8:])
            for st in range(32): steps[st][t] = 1 if value[st] == '1' else 0
        elif key == 'blend': blend[:] = [num(v) for v in fields]
        elif key == 'enable': M['enable'] = [1 if c == '1' else 0 for c in value]
        elif len(fields) == 1: record[key] = num(fields[0])
        else: record[key] = [num(v) for v in fields]
def steplen(bpm): return 2646000 // int(math.trunc(bpm*4))
class Voice:
    def __init__(v):
        v.phase=v.phaseInc=v.ampA=v.ampD=v.amp=v.fA=v.fD=v.fenv=0.0
        v.f=[0.0]*8  # in1..in4,out1..out4
cur=0; tonext=steplen(125.0); bdv=Voice(); sdv=Voice(); nz=dict(amp=0.0,decay=0.0,x1=0.0,x2=0.0); state=[1]
line=[0.0]*44100; widx=[0]
def white():
    state[0]=(state[0]*214013+2531011)%(2**32)
    r=(state[0]>>16)&0x7FFF
    return r*s(3.0518509e-05)*2-1
def trig(v): v.ampA=s(1/(0.0078125*44100)); v.fA=INF
def env(val,a,d):
    if a==0:
        sm=val+d; val=s(sm)
        if sm<0: val=0.0
    else:
        sm=val+a
        if sm>1: val=1.0; a=0.0
        else: val=s(sm)
    return val,a
def phasestep(v):
    sm=v.phase+v.fenv*v.phaseInc; v.phase=s(sm)
    if sm>1: v.phase=s(v.phase-2)
def ladder(f,u,p,b):
    F=((p['cutoff'][1]-p['cutoff'][0])*b+p['cutoff'][0])*1.16
    f2=F*F; fb=(1-0.15*f2)*(p['resonance']*4)
    vv=u-fb*f[7]; x=s(vv*(f2*f2*0.35013)); g=1-F
    f[4]=(g*f[4]+0.3*f[0])+x; f[0]=x
    f[5]=(g*f[5]+0.3*f[1])+f[4]; f[1]=f[4]
    f[6]=(g*f[6]+0.3*f[2])+f[5]; f[2]=f[5]
    f[7]=(g*f[7]+0.3*f[3])+f[6]; f[3]=f[6]
    return f[7]
def hz(note): return 13.75*math.pow(2,(note-9)*s(0.083333336))
def refresh():
    b=blend[cur]
    for v,p in ((bdv,BD),(sdv,SD)):
        note=s(((p['pitch'][1]-p['pitch'][0])*b+p['pitch'][0])*127)
        v.phaseInc=s(hz(note)*s(4.5351473e-05))
        v.ampD=s(-1/(p['ampDecay']*44100)) if p['ampDecay']!=0 else -INF
        v.fD=s(-1/(p['freqDecay']*44100)) if p['freqDecay']!=0 else -INF
def bd():
    v=bdv; v.amp,v.ampA=env(v.amp,v.ampA,v.ampD); v.fenv,v.fA=env(v.fenv,v.fA,v.fD); phasestep(v)
    sm=math.sin(v.phase*s(3.1415927))*(1-BD['oscBlend'])+v.phase*BD['oscBlend']
    return ladder(v.f, sm*v.amp, BD, blend[cur])
def sd():
    v=sdv; v.amp,v.ampA=env(v.amp,v.ampA,v.ampD); v.fenv,v.fA=env(v.fenv,v.fA,v.fD); phasestep(v)
    r=(v.phase+1)*0.5
    tri=s(r*4-1 if r<0.5 else 1-(r-0.5)*4)
    n=white(); val=(n*SD['oscBlend']+(1-SD['oscBlend'])*tri)*v.amp
    if val==0: return 0.0
    return ladder(v.f, s(val), SD, blend[cur])
def noise():
    nz['amp']=s(nz['decay']*nz['amp']); n=white(); x=s(n*nz['amp']); y=s(x-nz['x2']); nz['x2']=nz['x1']; nz['x1']=x; return y
def floor_(x): return math.floor(x)
def delay(inp, d, fbk):
    if widx[0]>=44100: widx[0]=0
    w=widx[0]; p=w-d*44100; P=s(p)
    if p<0: P=s(P+44100)
    i=floor_(P); n=0 if i+1==44100 else i+1
    fr=P-i; tap=(1-fr)*line[i]+fr*line[n]; out=tap*fbk+inp
    line[w]=s(out); widx[0]=w+1; return out
def sample():
    global cur, tonext
    tonext=(tonext-1)%(2**32)
    if tonext==0:
        cur=(cur+1)%32; tonext=steplen(M['bpm'])
        t=steps[cur]
        if t[0]: trig(bdv)
        if t[1]: trig(sdv)
        if t[2]: nz['amp']=1.0; nz['decay']=s(0.999)
    mix=0.0
    if M['enable'][0]: mix=s(2*M['gain'][0]*bd())
    if M['enable'][1]: mix=s(mix+2*M['gain'][1]*sd())
    if M['enable'][2]: mix=s(mix+2*M['gain'][2]*noise())
    return delay(mix, DL['delay'], DL['feedback'])
out=bytearray()
for b in range(blocks):
    refresh()
    for i in range(2205):
        x=sample(); v=s((M['volume']*x)*32767)
        if v<-32768: v=-32768.0
        elif v>32767 or v!=v: v=32767.0
        out+=struct.pack('<h', int(v))
sys.stdout.buffer.write(out)
