#!/usr/bin/python3
"""The drum machine's CPU per thread while it plays through a real sound server.

Starts a private PulseAudio server with a null sink (a plain process, its socket in a
folder of its own), measures the idle server, then starts the drum machine on it and
reads every thread's time on the CPU (from /proc's schedstat, in nanoseconds) and the
server's over the same seconds. With --latency N it also measures, N times, the time
from a volume change (the master volume knob dragged to 0 through the X test
extension) to the first silent block recorded from the sink's monitor; the recording
path's own delay is the same for every build, so compare builds, not absolute values.

Needs an X display (run under xvfb-run -a), pulseaudio, pactl and parec
(pulseaudio-utils), python3-xlib and xdotool.

    xvfb-run -a -s "-screen 0 1280x800x24" bench/app_cpu.py --seconds 30 --latency 8 build/vimbrel

A thread's waits a second are the times it gave up the processor of its own accord: its
wake-ups. On a virtual machine each costs far more than the work it wakes for.
"""
import argparse
import array
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

TICKS_NS = 1e9

# A state that sounds all the time (the bass drum on every step, decaying slowly), so that the
# volume knob's drop to 0 shows as the first run of exact zeros after it.
STEADY_SEQ = "\r\n".join([
    "// Sequence", "sequence0 = " + "1" * 32, "sequence1 = " + "0" * 32,
    "sequence2 = " + "0" * 32, "sequence3 = " + "0" * 32,
    "blend = " + "0.000000 " * 32, "",
    "// Master", "enable = 1111", "volume = 1.000000 ", "bpm = 125.000000 ",
    "gain = 0.500000 0.500000 0.500000 0.500000 ", "",
    "// BassDrum", "ampDecay = 1.000000 ", "oscBlend = 0.000000 ", "freqDecay = 1.000000 ",
    "pitch = 0.000000 0.000000 ", "cutoff = 1.000000 1.000000 ", "resonance = 0.000000 ", "",
    "// SnareDrum", "ampDecay = 0.000000 ", "oscBlend = 0.000000 ", "freqDecay = 0.000000 ",
    "pitch = 0.000000 0.000000 ", "cutoff = 0.000000 0.000000 ", "resonance = 0.000000 ", "",
    "// Delay", "delay = 0.000000 ", "feedback = 0.000000 ", ""])


def thread_times(pid):
    """{tid: (name, ns on the CPU, times it waited)} for every thread of pid."""
    out = {}
    base = f"/proc/{pid}/task"
    for tid in os.listdir(base):
        try:
            with open(f"{base}/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"{base}/{tid}/schedstat") as f:
                ns = int(f.read().split()[0])
            with open(f"{base}/{tid}/status") as f:
                waits = next(int(line.split()[1]) for line in f
                             if line.startswith("voluntary_ctxt_switches:"))
        except OSError:
            continue
        out[int(tid)] = (name, ns, waits)
    return out


def process_ns(pid):
    return sum(ns for _, ns, _ in thread_times(pid).values())


def wait_for(predicate, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return False


class PulseServer:
    def __init__(self, folder):
        self.folder = folder
        self.runtime = os.path.join(folder, "runtime")
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        config = os.path.join(folder, "client.conf")
        with open(config, "w") as f:
            f.write("autospawn = no\n")
        self.env = dict(os.environ, PULSE_SERVER=f"unix:{self.runtime}/native",
                        PULSE_CLIENTCONFIG=config)
        server_env = dict(self.env, HOME=folder, PULSE_RUNTIME_PATH=self.runtime,
                          XDG_RUNTIME_DIR=self.runtime)
        self.log = open(os.path.join(folder, "server.log"), "w")
        self.process = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
             "--use-pid-file=no", "--log-target=stderr",
             "--load=module-null-sink sink_name=vimbrel_bench rate=44100",
             f"--load=module-native-protocol-unix socket={self.runtime}/native auth-anonymous=1"],
            env=server_env, stdout=self.log, stderr=self.log)
        if not wait_for(lambda: subprocess.run(["pactl", "info"], env=self.env,
                                               capture_output=True).returncode == 0, 10):
            raise SystemExit("the PulseAudio server did not start")

    def streams(self):
        out = subprocess.run(["pactl", "list", "short", "sink-inputs"], env=self.env,
                             capture_output=True, text=True).stdout
        return len([line for line in out.splitlines() if line.strip()])

    def stop(self):
        self.process.terminate()
        self.process.wait()


def measure_cpu(app_pid, server_pid, seconds):
    before, server_before, t0 = thread_times(app_pid), process_ns(server_pid), time.monotonic()
    time.sleep(seconds)
    after, server_after, t1 = thread_times(app_pid), process_ns(server_pid), time.monotonic()
    wall = (t1 - t0) * TICKS_NS
    rows = []
    for tid, (name, ns, runs) in after.items():
        _, start, start_runs = before.get(tid, (name, 0, 0))
        rows.append((name, tid, (ns - start) / wall * 100, (runs - start_runs) / (t1 - t0)))
    rows.sort(key=lambda r: -r[2])
    return rows, (server_after - server_before) / wall * 100


def record(env, path, stop):
    """Records the sink's monitor, noting when each read arrived (monotonic seconds)."""
    recorder = subprocess.Popen(
        ["parec", "--device=vimbrel_bench.monitor", "--format=s16le", "--rate=44100",
         "--channels=1", "--raw", "--latency-msec=5"], env=env, stdout=subprocess.PIPE)
    arrivals = []  # (sample count after this read, arrival time)
    samples = array.array("h")
    while not stop.is_set():
        chunk = recorder.stdout.read1(4096)
        if not chunk:
            break
        now = time.monotonic()
        samples.frombytes(chunk[: len(chunk) // 2 * 2])
        arrivals.append((len(samples), now))
    recorder.terminate()
    recorder.wait()
    path.extend([samples, arrivals])


def sample_time(arrivals, index):
    """When sample index reached the recorder: its read's arrival, less the samples after it."""
    for count, at in arrivals:
        if count > index:
            return at - (count - 1 - index) / 44100
    return None


def load_steady_state(folder, window):
    path = os.path.join(folder, "steady.seq")
    with open(path, "w", newline="") as f:
        f.write(STEADY_SEQ)
    # "btnLoad": x 892, y 164, 52 x 24.
    subprocess.run(["xdotool", "mousemove", "--window", str(window), "918", "176", "click", "1"],
                   check=True)
    dialog = subprocess.run(["timeout", "10", "xdotool", "search", "--sync", "--onlyvisible",
                             "--name", "^Load sequence$"], capture_output=True, text=True)
    if dialog.returncode != 0:
        raise SystemExit("no load dialog appeared")
    subprocess.run(["xdotool", "windowfocus", "--sync", dialog.stdout.split()[0]], check=True)
    time.sleep(0.3)
    subprocess.run(["xdotool", "type", "--delay", "10", path], check=True)
    subprocess.run(["xdotool", "key", "Return"], check=True)
    time.sleep(1.5)


def measure_latency(app_env, server, window, times):
    from Xlib import X, display
    from Xlib.ext import xtest

    d = display.Display()
    win = d.create_resource_object("window", window)
    origin = win.translate_coords(d.screen().root, 0, 0)
    # "masterVolume": x 910, y 57, 42 x 45; a drag of 160 pixels turns it through its range.
    x, y = -origin.x + 931, -origin.y + 79

    def move(px, py):
        xtest.fake_input(d, X.MotionNotify, x=px, y=py)
        d.sync()

    found = []
    stop = threading.Event()
    result = []
    thread = threading.Thread(target=record, args=(server.env, result, stop))
    thread.start()
    time.sleep(2.0)
    for _ in range(times):
        move(x, y)
        xtest.fake_input(d, X.ButtonPress, 1)
        d.sync()
        time.sleep(0.05)
        changed = time.monotonic()
        move(x, y + 200)  # to 0: every sample of the next block rendered is 0
        changed = (changed + time.monotonic()) / 2
        xtest.fake_input(d, X.ButtonRelease, 1)
        d.sync()
        time.sleep(1.2)
        move(x, y)
        xtest.fake_input(d, X.ButtonPress, 1)
        d.sync()
        move(x, y - 200)  # back to full volume
        xtest.fake_input(d, X.ButtonRelease, 1)
        d.sync()
        found.append(changed)
        time.sleep(1.2 + (len(found) % 5) * 0.011)  # not always at the same phase of a block
    stop.set()
    thread.join()
    samples, arrivals = result
    latencies = []
    for changed in found:
        # The first run of 2 205 exact zeros that begins after the change.
        start = next((count for count, at in arrivals if at >= changed), None)
        if start is None:
            continue
        start = max(0, start - 4410)
        run = 0
        for i in range(start, len(samples)):
            run = run + 1 if samples[i] == 0 else 0
            if run == 2205:
                first = i - 2204
                at = sample_time(arrivals, first)
                if at is not None and at > changed:
                    latencies.append((at - changed) * 1000)
                    break
                run = 0
    return latencies


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("app", nargs="?", default="build/vimbrel")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--warm-up", type=float, default=5)
    parser.add_argument("--latency", type=int, default=0, metavar="N")
    parser.add_argument("--rounds", type=int, default=1, metavar="N",
                        help="measure N windows of --seconds one after the other; on a shared "
                        "host, quote the median")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        raise SystemExit("needs an X display: run under xvfb-run -a")
    folder = tempfile.mkdtemp(prefix="vimbrel-bench-")
    server = PulseServer(folder)
    app = None
    try:
        time.sleep(1)
        _, idle = measure_cpu(server.process.pid, server.process.pid, min(5, args.seconds))
        env = dict(server.env, QT_QPA_PLATFORM="xcb", HOME=folder, XDG_RUNTIME_DIR=server.runtime)
        env.pop("SDL_AUDIODRIVER", None)
        app = subprocess.Popen([args.app], env=env, stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(folder, "app.log"), "w"))
        if not wait_for(lambda: server.streams() == 1, 15):
            raise SystemExit("the drum machine's stream did not appear")
        time.sleep(args.warm_up)
        totals = []
        for round_ in range(args.rounds):
            rows, playing = measure_cpu(app.pid, server.process.pid, args.seconds)
            total = sum(r[2] for r in rows)
            totals.append(total)
            heading = f"round {round_ + 1} of {args.rounds}: " if args.rounds > 1 else ""
            print(f"{heading}over {args.seconds:.0f} s while playing, % of one core "
                  "(and times it waited a second):")
            for name, tid, percent, waits in rows:
                if percent >= 0.005:
                    print(f"  {name:<16} {tid:>8} {percent:6.2f}  ({waits:.0f}/s)")
            print(f"  {'app, all threads':<25} {total:6.2f}")
            print(f"  {'sound server':<25} {playing:6.2f}  (idle {idle:.2f}, "
                  f"for the stream {playing - idle:.2f})")
        if args.rounds > 1:
            print(f"app, all threads, median of {args.rounds} rounds: "
                  f"{statistics.median(totals):.2f} (min {min(totals):.2f}, "
                  f"max {max(totals):.2f})")
        if args.latency:
            window = int(subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", "^Vimbrel 2 - The Sequencer$"],
                capture_output=True, text=True).stdout.split()[0])
            load_steady_state(folder, window)
            latencies = measure_latency(env, server, window, args.latency)
            if latencies:
                print(f"volume change to first silent sample at the server, ms: median "
                      f"{statistics.median(latencies):.1f}, min {min(latencies):.1f}, "
                      f"max {max(latencies):.1f} over {len(latencies)}")
            else:
                print("no latency could be measured")
    finally:
        if app:
            app.send_signal(signal.SIGTERM)
            try:
                app.wait(5)
            except subprocess.TimeoutExpired:  # a build that does not end on SIGTERM
                app.kill()
                app.wait()
        server.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
