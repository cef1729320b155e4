#!/usr/bin/python3
"""The drum machine's CPU as a JACK client beside its CPU through SDL, in the same run.

Round after round, starts the drum machine once on a private jackd (dummy driver, a fresh
server name, a plain process ended by its id) and once through SDL on a private PulseAudio
server with a null sink (as bench/app_cpu.py does), lets each play, and reads every thread's
time on the CPU over the same number of seconds, with the server's own. The two take turns,
so that a shared host's load falls on both alike; quote the medians.

Needs an X display (run under xvfb-run -a), jackd, pulseaudio, pactl and xdotool.

    xvfb-run -a -s "-screen 0 1280x800x24" bench/jack_cpu.py --seconds 20 --rounds 3 build/vimbrel
    xvfb-run -a ... bench/jack_cpu.py --rate 48000 build/vimbrel   # the converter at work
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_cpu  # noqa: E402  the PulseAudio server and the per-thread CPU


class JackServer:
    def __init__(self, folder, rate, period):
        self.name = f"vimbrel-bench-{os.getpid()}-{rate}"
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=self.name)
        self.log = open(os.path.join(folder, "jackd.log"), "w")
        self.process = subprocess.Popen(
            ["jackd", "--no-realtime", "-n", self.name, "-d", "dummy", "-r", str(rate), "-p",
             str(period)], stdout=self.log, stderr=self.log)
        if not app_cpu.wait_for(lambda: subprocess.run(
                ["jack_lsp"], env=self.env, capture_output=True).returncode == 0, 10):
            raise SystemExit("jackd did not start")

    def has_client(self):
        out = subprocess.run(["jack_lsp"], env=self.env, capture_output=True, text=True).stdout
        return "Vimbrel 2:out" in out.splitlines()

    def stop(self):
        self.process.terminate()
        self.process.wait()


def play(app, env, folder, ready, server_pid, seconds, warm_up):
    """Starts the drum machine, waits until ready(), measures; returns (app %, server %)."""
    process = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(folder, "app.log"), "a"))
    try:
        if not app_cpu.wait_for(ready, 15):
            raise SystemExit("the drum machine did not reach the server")
        time.sleep(warm_up)
        rows, server = app_cpu.measure_cpu(process.pid, server_pid, seconds)
        return sum(r[2] for r in rows), server, rows
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("app", nargs="?", default="build/vimbrel")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--warm-up", type=float, default=3)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--rate", type=int, default=44100, help="the JACK server's rate")
    parser.add_argument("--period", type=int, default=1024, help="the JACK server's period")
    parser.add_argument("--threads", action="store_true", help="print every thread's share")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        raise SystemExit("needs an X display: run under xvfb-run -a")
    folder = tempfile.mkdtemp(prefix="vimbrel-bench-")
    jack = JackServer(folder, args.rate, args.period)
    pulse = app_cpu.PulseServer(folder)
    base = dict(QT_QPA_PLATFORM="xcb", HOME=folder, XDG_RUNTIME_DIR=pulse.runtime)
    jack_env = dict(jack.env, **base)
    jack_env.pop("SDL_AUDIODRIVER", None)
    sdl_env = dict(pulse.env, **base, JACK_DEFAULT_SERVER=f"vimbrel-none-{os.getpid()}")
    sdl_env.pop("SDL_AUDIODRIVER", None)
    results = {"JACK": [], "SDL": []}
    try:
        for round_ in range(args.rounds):
            for kind in ("JACK", "SDL"):
                if kind == "JACK":
                    app, server, rows = play(args.app, jack_env, folder, jack.has_client,
                                             jack.process.pid, args.seconds, args.warm_up)
                else:
                    app, server, rows = play(args.app, sdl_env, folder,
                                             lambda: pulse.streams() == 1, pulse.process.pid,
                                             args.seconds, args.warm_up)
                results[kind].append((app, server))
                print(f"round {round_ + 1}, {kind:<4}: app {app:6.2f} % of a core, its server "
                      f"{server:6.2f} %")
                if args.threads:
                    for name, tid, percent, waits in rows:
                        if percent >= 0.005:
                            print(f"    {name:<16} {tid:>8} {percent:6.2f}  ({waits:.0f}/s)")
        print(f"medians over {args.rounds} rounds of {args.seconds:.0f} s, JACK at {args.rate} Hz "
              f"with {args.period}-frame periods:")
        for kind, rows in results.items():
            apps = [a for a, _ in rows]
            servers = [s for _, s in rows]
            print(f"  {kind:<4} app {statistics.median(apps):6.2f} % (min {min(apps):.2f}, max "
                  f"{max(apps):.2f}), server {statistics.median(servers):6.2f} %")
    finally:
        jack.stop()
        pulse.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
