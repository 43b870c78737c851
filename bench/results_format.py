#!/usr/bin/env python3
"""Writes docs/results.md from what bench/results.sh gathered in WORK_DIR:
the machine, a table of the goals with the figure that decides each, then
every step's own output.
  results_format.py WORK_DIR SONG_PACKAGES RUNS MOD_PACKAGES"""
import json
import re
import sys
from pathlib import Path

work, song_packages, runs, mod_packages = Path(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]


def text(name):
    """A step's output, with the source tree's paths made relative."""
    path = work / f"{name}.txt"
    return path.read_text().rstrip().replace(f"{work.parent}/", "") if path.exists() else ""


def status(name):
    path = work / f"{name}.status"
    if not path.exists():
        return None
    seconds, code = path.read_text().split()
    return int(seconds), int(code)


def number(value):
    return f"{value:,.0f}" if value >= 100 else f"{value:.3g}"


def best_runs(name):
    """Per benchmark: the repetition with the least CPU time."""
    path = work / f"{name}.json"
    if not path.exists():
        return {}
    best = {}
    for run in json.loads(path.read_text())["benchmarks"]:
        if run.get("run_type") != "iteration" or run.get("error_occurred"):
            continue
        kept = best.get(run["run_name"])
        if kept is None or run["cpu_time"] < kept["cpu_time"]:
            best[run["run_name"]] = run
    return best


def duration(ms):
    if ms < 0.001:
        return f"{ms * 1e6:.3g} ns"
    if ms < 1:
        return f"{ms * 1e3:.3g} us"
    return f"{ms:.4g} ms"


def in_ms(run):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run["time_unit"]]
    return run["cpu_time"] * scale


FIXED = {"name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
         "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit"}


def counter(key, value):
    if key.endswith("per_second"):
        return f"{key.replace('_per_second', '')} {value / 1e6:,.1f} M/s"
    return f"{key} {number(value)}"


def benchmark_table(best):
    lines = ["| benchmark | CPU time | counters |", "|---|---|---|"]
    for name, run in best.items():
        counters = ", ".join(counter(k, v) for k, v in run.items() if k not in FIXED)
        lines.append(f"| `{name}` | {duration(in_ms(run))} | {counters} |")
    return "\n".join(lines)


def find(pattern, source, group=1, cast=float):
    match = re.search(pattern, source, re.M)
    return cast(match.group(group).replace(",", "")) if match else None


goals = []  # (goal, figure, verdict)


def goal(what, figure, met):
    if figure is None:
        goals.append((what, "not measured", "-"))
    else:
        goals.append((what, figure, "met" if met else "**missed**"))


songs = text("songs")
processes = songs[songs.find("whole processes"):] if "whole processes" in songs else ""
least, median, greatest = (find(r"ours / xmp over \d+ files: least ([\d.]+), median ([\d.]+), greatest ([\d.]+)",
                                processes, g) for g in (1, 2, 3))
count = find(r"ours / xmp over (\d+) files", processes, cast=int)
goal("whole process `modplay --raw /dev/null` at most half of `xmp`'s CPU time, on every song",
     greatest is not None and f"{least:.3f} to {greatest:.3f} (median {median:.3f}) over {count} songs",
     greatest is not None and greatest <= 0.5)

mixer = best_runs("mixer_bench")
steady = [run["items_per_second"] for name, run in mixer.items() if name.endswith("ramps:0")]
goal("`mixer_bench`, steady voices: at least 1 G voice-frames/s in every case",
     steady and f"{min(steady) / 1e6:,.0f} to {max(steady) / 1e6:,.0f} M/s", steady and min(steady) >= 1e9)

thread = text("thread")
share = find(r"playback thread: .*: ([\d.]+) % of one core", thread)
floor_share = find(r"turn floor: .*: ([\d.]+) % of one core", thread)
goal("the demo's playback thread under 0.2 % of one core",
     share is not None and f"{share:.3f} %" + (f" (a thread that only pauses and writes: {floor_share:.3f} %)"
                                                if floor_share is not None else ""),
     share is not None and share < 0.2)

seeks = best_runs("seek_bench")
five = seeks.get("SeekToFiveMinutes/64")
goal("a seek to 5:00 of the busy 64-channel module under 50 ms (`seek_bench`)",
     five and f"{in_ms(five):.1f} ms", five and in_ms(five) < 50)
densest = seeks.get("SeekIntoTheDensestSong/3600")
goal("any seek into any song well under a second (to the end of the densest song)",
     densest and f"{in_ms(densest):.0f} ms", densest and in_ms(densest) < 1000)

loads = best_runs("load_bench")
composed = loads.get("LoadComposedSong")
opened = loads.get("OpenComposedSong")
goal("loading the composed song under 1 ms (`load_bench`)",
     composed and f"{in_ms(composed):.2f} ms" + (f"; {in_ms(opened):.2f} ms with the count of its duration"
                                                 if opened else ""),
     composed and in_ms(composed) < 1)

footprint = text("footprint")


def footprint_field(label, pattern):
    section = re.search(rf"^== {re.escape(label)}\n((?:(?!==).*\n?)*)", footprint, re.M)
    return find(pattern, section.group(1), cast=int) if section else None


code = footprint_field("x86-64 without MODs", r"player code \(\.text\): (\d+) bytes")
goal("player code at most 12 KiB (`.text` of `libmodplayer.a`, size build MinSizeRel, x86-64, without MODs)",
     code is not None and f"{code:,} bytes", code is not None and code <= 12288)
state = footprint_field("x86-64", r"fixed state \(sizeof PlayerState\): (\d+) bytes")
pool = footprint_field("x86-64", r"(\d+) bytes mapped in")
if state is None:
    goals.append(("memory: one fixed state record per instance, no heap besides its page pool", "not measured", "-"))
else:
    goals.append(("memory: one fixed state record per instance, no heap besides its page pool, nothing allocated while a "
                  "song plays (`tests/alloc` checks the last)",
                  f"state record {state:,} bytes; the composed song's pool {pool:,} bytes mapped", "-"))

packed = find(r"cubedemo-packed: (\d+) bytes", text("pack"), cast=int)
goal("packed demo at most 32 KiB (`tools/pack-demo.sh`)", packed is not None and f"{packed:,} bytes",
     packed is not None and packed <= 32768)

web = text("web")
wasm = find(r"modplayer.wasm: (\d+) bytes", web, cast=int)
gzipped = find(r"bytes \(goal 40000\), (\d+) gzipped", web, cast=int)
goal("web: `modplayer.wasm` at most 40,000 bytes and 20,000 gzipped",
     wasm is not None and f"{wasm:,} bytes, {gzipped:,} gzipped", wasm is not None and wasm <= 40000 and gzipped <= 20000)
planar = find(r"renderPlanar in 128-frame quanta: (\d+) x", web)
offline = find(r"OfflineAudioContext: (\d+) x", web)
unfilled = find(r"quanta not filled: (\d+)", web, cast=int)
underruns = find(r"live for [\d.]+ s at \d+ Hz: (\d+) underruns", web, cast=int)
slowest = find(r"ms in the first run, ([\d.]+) ms in the", web)
web_met = "goals met:" in web
goal("web: 200 x real time in Chromium, every 128-frame quantum in time, no underrun",
     planar is not None and f"{planar:.0f} x in quanta, {offline:.0f} x through the worklet; slowest quantum "
     f"{slowest} ms of 2.67; {unfilled} quanta unfilled; {underruns} underruns", web_met)

out = []
say = out.append
say("# Results")
say("")
elapsed = int(text("elapsed") or 0)
say(f"Written by `bench/results.sh` on {text('date')}, in {elapsed // 60} min {elapsed % 60} s, from commit "
    f"{text('commit')}; "
    "run it again to refresh this file, and commit what it writes (docs/measuring.md says how each "
    "figure is taken).")
say("")
say("The machine:")
say("")
for line in text("machine").splitlines():
    key, _, value = line.partition(": ")
    say(f"- {key}: {value}")
say("")
say("The machine is shared with other work, so figures of time move by some per cent between runs. "
    "Speeds are of the default build (RelWithDebInfo: `-O2 -g`), sizes of the size build that ships "
    f"(MinSizeRel: `-Os`, the player's own objects `-Oz`). Benchmarks are the best of {runs} runs.")
say("")
say("## Goals")
say("")
say("| goal | measured | |")
say("|---|---|---|")
for what, figure, verdict in goals:
    say(f"| {what} | {figure} | {verdict} |")

SECTIONS = [
    ("footprint", "Code size, state and pool (`tools/footprint.sh --m32`)",
     "The player library's sections summed over its objects, for each build option the packed demo or a "
     "packager might take, and the 32-bit x86 build."),
    ("pack", "The packed demo (`tools/pack-demo.sh`)",
     "The size build of the demo without MODs and the channel watch, compressed behind its unpacker."),
    ("web", "The web build (`bench/web_bench.sh --runs 3 --live 30`)",
     "The module's size, then the composed song rendered in headless Chromium: on the page's thread in "
     "the worklet's 128-frame quanta and in 4096-frame calls, through the worklet in an "
     "OfflineAudioContext, and live for 30 s through an AudioContext at 48000 Hz."),
    ("benchmarks", None, None),
    ("players", "Our player beside libxmp and libopenmpt: the built-in modules (`players_bench`)",
     "Seconds of audio rendered per CPU second, each library in this process."),
    ("songs", "Our player beside libxmp and libopenmpt: real songs (`bench/compare_players.sh`)",
     f"The XM and MOD files that Debian's {song_packages.replace(' ', ', ')} install (not kept in the "
     "repository). First each library rendering the whole song in one process, then whole programs; "
     "a ratio is our CPU time over theirs."),
    ("sound", "How alike real MODs sound: our player and libxmp against libopenmpt (`bench/compare_sound.sh`)",
     f"The MODs that Debian's {mod_packages.replace(' ', ', ')} install (not kept in the repository), by "
     "two measures: tick by tick on our tick grid, as `tests/ft2` measures its behaviour modules (the "
     "shares of ticks alike in level on both sides and in pitch), and over 100 ms windows, as the composed "
     "song is held to another player's render (the correlations of the loudness and zero-crossing curves, "
     "the mean of both sides); libxmp's figures are against libopenmpt too."),
    ("thread", "The demo's playback thread (`bench/demo_thread_cpu.sh --seconds 30`)",
     "Its CPU time while the demo plays on a private Xvfb server with the stand-in device draining at "
     "48000 Hz, then a thread that only pauses and writes as the playback thread does: the machine's "
     "part of the figure."),
]
BENCHMARKS = [
    ("mixer_bench", "Mixing (`mixer_bench`)", "32 looping voices; `items` are voice-frames."),
    ("sequencer_bench", "Sequencer ticks without mixing (`sequencer_bench`)", "`items` are channel-ticks."),
    ("load_bench", "Loading (`load_bench`)", "A large module from memory and from a file, and the composed song."),
    ("seek_bench", "Seeking and song time (`seek_bench`)", "`SeekIntoTheDensestSong/N` seeks N s into a song of "
     "64 busy channels at 255 BPM (its end as counted, where shorter)."),
]


def section_status(name):
    got = status(name)
    if got is None:
        return ""
    seconds, code = got
    return f" (took {seconds} s" + (f"; ended with status {code}" if code else "") + ")"


for name, title, about in SECTIONS:
    if name == "benchmarks":
        for bench, bench_title, bench_about in BENCHMARKS:
            best = best_runs(bench)
            say("")
            say(f"## {bench_title}")
            say("")
            say(f"{bench_about}" if best else "Not measured: " + (text("benchmarks") or "the step did not run."))
            if best:
                say("")
                say(benchmark_table(best))
        say("")
        say("## Player instances on threads (`instances_bench`)")
        say("")
        took = section_status("benchmarks").replace(" (took", " (this and the benchmarks above took")
        say("Eight songs on one thread against eight threads each rendering the same eight" + took + ":")
        say("")
        say("```")
        say(text("benchmarks").splitlines()[-2] if len(text("benchmarks").splitlines()) >= 2 else text("benchmarks"))
        say(text("benchmarks").splitlines()[-1] if text("benchmarks") else "")
        say("```")
        continue
    say("")
    say(f"## {title}")
    say("")
    say(about.rstrip(".") + section_status(name) + ":")
    say("")
    say("```")
    say(text(name) or "(no output)")
    say("```")
print("\n".join(out))
