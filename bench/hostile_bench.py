#!/usr/bin/env python3
"""Time, peak memory and peak temp-folder use of tarvel-draw on hostile inputs, next to intact
drawings of about the same size repaired by the same tool in the same run.

The inputs come from hostile_inputs.py, run as a child process: a child forked from this script
starts with the script's resident size as its peak (Linux carries it across vfork and exec), so
the script itself never holds an input or an output; the run's notes give that floor. Each run of
`TOOL -o OUTDIR INPUT` gets a fresh TMPDIR under --tmp; a thread sums the sizes of the files in
it (a walk of the tree with lstat) every 50 ms, and stops the run, its whole process group, at
the time, temp or memory limit. The saved REC_ file is checked by a child process too (zipfile
testzip, and which of the sound drawing's parts it holds).

    bench/hostile_bench.py [--tool before=/work/baseline/tarvel-draw
                            --tool after=build/cli/tarvel-draw] [--scale 1] [--only KIND...]
                           [--size KIND=VALUE...] [--timeout 300] [--temp-limit 8G]
                           [--memory-limit 8G] [--tmp /tmp] [--md FILE] [--json FILE]
"""
import argparse
import collections
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KIB, MIB, GIB = 1 << 10, 1 << 20, 1 << 30
POLL_SECONDS = 0.05


# human() and parse_size() repeat hostile_inputs.py's rather than import it: every module this
# script loads raises the resident floor that its children start from.
def human(n):
    for unit, step in (("GiB", GIB), ("MiB", MIB), ("KiB", KIB)):
        if n >= step:
            return f"{n / step:.3g} {unit}"
    return f"{n} B"


def parse_size(text):
    units = {"K": KIB, "M": MIB, "G": GIB}
    text = text.strip().upper().removesuffix("IB").removesuffix("B")
    if text and text[-1] in units:
        return int(float(text[:-1]) * units[text[-1]])
    return int(float(text))


# ---------------------------------------------------------------- the output check (child mode)

def check_output(path):
    """Run in a child process: whether path is a sound ZIP, and what of the drawing it holds."""
    import zipfile
    sys.path.insert(0, HERE)
    from hostile_inputs import SOUND_PARTS, SOUND_WORDS
    result = {"valid": False, "entries": 0, "parts": [], "words": False, "error": ""}
    try:
        with zipfile.ZipFile(path) as archive:
            names = archive.namelist()
            result["entries"] = len(names)
            bad = archive.testzip()
            result["valid"] = bad is None
            if bad is not None:
                result["error"] = f"bad CRC-32 or data in {bad}"
            result["parts"] = [part for part in SOUND_PARTS if part in names]
            if "content.xml" in names and bad != "content.xml":
                # Read in pieces: a content part of hundreds of MB must not sit in memory.
                tail = b""
                with archive.open("content.xml") as content:
                    while piece := content.read(MIB):
                        if SOUND_WORDS.encode() in tail + piece:
                            result["words"] = True
                            break
                        tail = piece[-len(SOUND_WORDS):]
    except Exception as error:  # a broken output is a result, not a failure of the bench
        result["error"] = f"{type(error).__name__}: {error}"
    print(json.dumps(result))


# ---------------------------------------------------------------- one measured run

def tree_bytes(folder):
    """The sum of the sizes (lstat) of the files under folder; files that vanish meanwhile count
    0. A walk by os.scandir rather than os.walk: os.walk lists each folder whole, and a folder of
    100,000 names would raise this script's resident floor for every later run."""
    total = 0
    pending = [folder]
    while pending:
        try:
            with os.scandir(pending.pop()) as entries:
                for entry in entries:
                    try:
                        if entry.is_dir(follow_symlinks=False):
                            pending.append(entry.path)
                        else:
                            total += entry.stat(follow_symlinks=False).st_size
                    except OSError:
                        pass
        except OSError:
            pass
    return total


def resident_bytes(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * KIB
    except OSError:
        pass
    return 0


class Watch(threading.Thread):
    """Samples the temp folder every 50 ms (and the child's resident size) until the child
    ends, and kills its process group at the first limit it finds passed."""

    def __init__(self, pid, tmpdir, limits):
        super().__init__(daemon=True)
        self.pid, self.tmpdir, self.limits = pid, tmpdir, limits
        self.done = threading.Event()
        self.start_time = time.perf_counter()
        self.peak_temp = 0
        self.peak_rss = 0
        self.samples = 0
        self.longest_gap = 0.0
        self.stopped_by = ""

    def run(self):
        last = self.start_time
        while not self.done.is_set():
            self.peak_temp = max(self.peak_temp, tree_bytes(self.tmpdir))
            now = time.perf_counter()
            self.samples += 1
            self.longest_gap = max(self.longest_gap, now - last)
            last = now
            if now - self.start_time > self.limits["timeout"]:
                self.stop("time")
            elif self.peak_temp > self.limits["temp"]:
                self.stop("temp")
            resident = resident_bytes(self.pid)
            self.peak_rss = max(self.peak_rss, resident)
            if resident > self.limits["memory"]:
                self.stop("memory")
            self.done.wait(POLL_SECONDS)

    def stop(self, reason):
        if not self.stopped_by:
            self.stopped_by = reason
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def measure(tool, case, work, limits):
    """Runs tool on one input with a fresh TMPDIR and OUTDIR; returns the figures."""
    tmpdir = tempfile.mkdtemp(prefix="tmp-", dir=work)
    outdir = os.path.join(tmpdir + "-out")
    log = tmpdir + ".log"
    env = dict(os.environ, TMPDIR=tmpdir)
    floor = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * KIB
    start = time.perf_counter()
    # The child leads a session of its own, so a stop reaches everything it started.
    pid = os.posix_spawn(tool, [tool, "-o", outdir, case["file"]], env, setsid=True,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
                                       (os.POSIX_SPAWN_OPEN, 1, log,
                                        os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
                                       (os.POSIX_SPAWN_DUP2, 1, 2)])
    watch = Watch(pid, tmpdir, limits)
    watch.start()
    try:
        _, status, usage = os.wait4(pid, 0)
    except BaseException:  # Ctrl+C: the child must not outlive the bench
        watch.stop("interrupted")
        os.wait4(pid, 0)
        shutil.rmtree(tmpdir, ignore_errors=True)
        raise
    seconds = time.perf_counter() - start
    watch.done.set()
    watch.join()
    try:
        os.killpg(pid, signal.SIGKILL)  # anything the tool left running in its group
    except (ProcessLookupError, PermissionError):
        pass
    left = tree_bytes(tmpdir)  # what the tool left behind in the temp folder
    watch.peak_temp = max(watch.peak_temp, left)

    saved = os.path.join(outdir, "REC_" + os.path.basename(case["file"]))
    output = None
    if os.path.exists(saved):
        checked = subprocess.run([sys.executable, os.path.abspath(__file__), "--check-output",
                                  saved], capture_output=True, text=True, check=False)
        try:
            output = json.loads(checked.stdout)
        except json.JSONDecodeError:
            output = {"valid": False, "entries": 0, "parts": [], "words": False,
                      "error": "the check failed: " + checked.stderr.strip()[-200:]}
    # Line by line: a log of 100,000 entries read whole would raise this script's floor.
    line_count, tail = 0, collections.deque(maxlen=3)
    with open(log, errors="replace") as text:
        for line in text:
            line_count += 1
            tail.append(line.rstrip("\n"))
    figures = {
        "seconds": seconds,
        "cpu_seconds": usage.ru_utime + usage.ru_stime,
        "peak_rss": usage.ru_maxrss * KIB,
        "rss_floor": floor,
        "polled_peak_rss": watch.peak_rss,
        "peak_temp": watch.peak_temp,
        "temp_left": left,
        "temp_samples": watch.samples,
        "longest_sample_gap": watch.longest_gap,
        "exit": os.waitstatus_to_exitcode(status),
        "stopped_by": watch.stopped_by,
        "saved": os.path.exists(saved),
        "output_bytes": os.path.getsize(saved) if os.path.exists(saved) else 0,
        "output": output,
        "log_lines": line_count,
        "log_tail": list(tail),
    }
    shutil.rmtree(tmpdir, ignore_errors=True)
    shutil.rmtree(outdir, ignore_errors=True)
    os.remove(log)
    return figures


# ---------------------------------------------------------------- the table

def time_cell(f, limits):
    return f">{limits['timeout']:g} s" if f["stopped_by"] == "time" else f"{f['seconds']:.2f} s"


def temp_cell(f, limits):
    return f">{human(limits['temp'])}" if f["stopped_by"] == "temp" else human(f["peak_temp"])


def memory_cell(f, limits):
    if f["stopped_by"] == "memory":
        return f">{human(limits['memory'])}"
    # A child's peak starts at this script's own resident size: at that floor, say so.
    if f["peak_rss"] <= f["rss_floor"] + MIB:
        return f"≤{human(f['peak_rss'])}"
    return human(f["peak_rss"])


def output_cell(case, f):
    if not f["saved"]:
        return "–"
    o = f["output"]
    cell = "valid zip" if o["valid"] else "INVALID: " + o["error"]
    cell += f", {o['entries']} entries"
    if case["sound"]:
        cell += f", parts {len(o['parts'])}/5" + (", words kept" if o["words"] else ", words lost")
    return cell


def ratio_cell(case, label, results):
    peer = case.get("peer")
    if not peer:
        return ""
    mine, theirs = results[(case["case"], label)], results[(peer, label)]
    if theirs["stopped_by"] or theirs["seconds"] <= 0:
        return f"? ({peer})"
    ratio = mine["seconds"] / theirs["seconds"]
    sign = ">" if mine["stopped_by"] else ""  # stopped early: the whole run takes longer
    return f"{sign}{ratio:.3g}"


def table(cases, labels, results, limits):
    rows = ["| case | input | tool | time | CPU | s/MB | × intact | peak RSS | peak temp | exit "
            "| saved | output |",
            "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for case in cases:
        for label in labels:
            f = results[(case["case"], label)]
            per_mb = f["seconds"] / (case["bytes"] / 1e6)
            exit_cell = "killed" if f["stopped_by"] else str(f["exit"])
            rows.append(
                f"| {case['case']} | {human(case['bytes'])} | {label} | {time_cell(f, limits)} "
                f"| {f['cpu_seconds']:.2f} s | {per_mb:.3g} "
                f"| {ratio_cell(case, label, results)} "
                f"| {memory_cell(f, limits)} | {temp_cell(f, limits)} | {exit_cell} "
                f"| {'yes' if f['saved'] else 'no'} | {output_cell(case, f)} |")
    return "\n".join(rows)


def notes(cases, labels, results, limits):
    measured = [results[(c["case"], label)] for c in cases for label in labels]
    gaps = [f["longest_sample_gap"] for f in measured]
    floors = sorted({human(f["rss_floor"]) for f in measured})
    floor = floors[0] if len(floors) == 1 else f"{floors[0]} to {floors[-1]}"
    lines = [
        f"- Peak temp: files under the run's TMPDIR summed (tree walk + lstat) every "
        f"{POLL_SECONDS * 1000:.0f} ms; the longest gap between two samples was "
        f"{max(gaps) * 1000:.0f} ms (a walk of a folder of many files takes longer than 50 ms), "
        "so a peak that lasts less than that can be missed.",
        f"- Peak RSS: ru_maxrss of the child from os.wait4. Linux starts a child with the "
        f"peak resident size of the process that spawned it: this bench's own was {floor}, so a "
        "figure marked ≤ is that floor and the true peak is at most that (the JSON also has the "
        "peak of VmRSS sampled with the temp folder).",
        "- CPU: user and system time of the child (os.wait4); well below the wall time means "
        "the run waited, for the disk or for a core on a busy machine.",
        "- × intact: the case's time over the time of its peer (Peers below: a sound drawing of "
        "about the same input size), same tool, same run.",
        f"- Limits: {limits['timeout']:g} s, {human(limits['temp'])} of temp, "
        f"{human(limits['memory'])} resident; a run past one is killed (whole process group).",
    ]
    left = [(c["case"], label) for c in cases for label in labels
            if results[(c["case"], label)]["temp_left"] and
            not results[(c["case"], label)]["stopped_by"]]
    if left:
        lines.append("- Temp left behind after a normal exit: " +
                     ", ".join(f"{case} ({label})" for case, label in left))
    peers = sorted({c["peer"] for c in cases if c.get("peer")})
    if peers:
        lines.append("- Peers: " + "; ".join(
            f"{c['case']} for {', '.join(h['case'] for h in cases if h.get('peer') == c['case'])}"
            for c in cases if c["case"] in peers))
    return "\n".join(lines)


# ---------------------------------------------------------------- main

def tool_list(items):
    tools = []
    for item in items or [os.path.join(HERE, "..", "build", "cli", "tarvel-draw")]:
        label, sep, path = item.partition("=")
        if not sep:
            label, path = "tarvel", item
        path = os.path.abspath(path)
        if not os.access(path, os.X_OK):
            sys.exit(f"no tool at {path}")
        tools.append((label, path))
    return tools


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check-output":
        check_output(sys.argv[2])
        return
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", action="append", metavar="[LABEL=]PATH",
                        help="a tarvel-draw to measure; repeat to measure several in one run "
                             "(default build/cli/tarvel-draw)")
    parser.add_argument("--scale", type=float, default=1.0,
                        help="fraction of each kind's full size (default 1)")
    parser.add_argument("--only", nargs="+", metavar="KIND")
    parser.add_argument("--size", action="append", default=[], metavar="KIND=VALUE")
    parser.add_argument("--timeout", type=float, default=300, help="seconds per run (300)")
    parser.add_argument("--temp-limit", default="8G", help="temp folder bytes per run (8G)")
    parser.add_argument("--memory-limit", default="8G", help="resident bytes per run (8G)")
    parser.add_argument("--tmp", default="/tmp", help="where the bench's folder goes (/tmp)")
    parser.add_argument("--md", help="write the markdown table and notes here")
    parser.add_argument("--json", help="write every figure here")
    args = parser.parse_args()
    tools = tool_list(args.tool)
    limits = {"timeout": args.timeout, "temp": parse_size(args.temp_limit),
              "memory": parse_size(args.memory_limit)}
    free = shutil.disk_usage(args.tmp).free
    if free < limits["temp"] + 2 * GIB:
        sys.exit(f"{args.tmp} has {human(free)} free: not enough for a temp limit of "
                 f"{human(limits['temp'])} and the inputs")

    work = tempfile.mkdtemp(prefix="tarvel-hostile-bench-", dir=args.tmp)
    try:
        inputs = os.path.join(work, "inputs")
        command = [sys.executable, os.path.join(HERE, "hostile_inputs.py"), inputs,
                   "--scale", str(args.scale)]
        command += ["--only", *args.only] if args.only else []
        for item in args.size:
            command += ["--size", item]
        if subprocess.run(command, check=False).returncode != 0:
            sys.exit("hostile_inputs.py failed: see its message above")
        with open(os.path.join(inputs, "cases.json")) as listed:
            cases = json.load(listed)
        # Intact peers first, then the hostile cases; both tools on each input before the next.
        cases.sort(key=lambda c: c["kind"] != "intact")
        results = {}
        for case in cases:
            for label, path in tools:
                print(f"{case['case']} ({human(case['bytes'])}) with {label}...", end=" ",
                      file=sys.stderr, flush=True)
                results[(case["case"], label)] = f = measure(path, case, work, limits)
                print(f"{time_cell(f, limits)}, {memory_cell(f, limits)}, temp "
                      f"{temp_cell(f, limits)}, exit {f['exit']}, saved {f['saved']}",
                      file=sys.stderr, flush=True)
        labels = [label for label, _ in tools]
        hostile = [c for c in cases if c["kind"] != "intact"]
        intact = [c for c in cases if c["kind"] == "intact"]
        text = (table(hostile + intact, labels, results, limits) + "\n\n" +
                notes(hostile + intact, labels, results, limits) + "\n")
        print(text)
        if args.md:
            with open(args.md, "w") as out:
                out.write(text)
        if args.json:
            with open(args.json, "w") as out:
                json.dump({"tools": dict(tools), "scale": args.scale, "sizes": args.size,
                           "limits": limits,
                           "cases": cases,
                           "results": [{"case": c, "tool": t, **f}
                                       for (c, t), f in results.items()]}, out, indent=1)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
