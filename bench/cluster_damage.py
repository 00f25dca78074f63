#!/usr/bin/env python3
"""Clusters out of order: makes the damage a carving or undelete tool, a defragmenter or a resumed
download does to a drawing (a sector or cluster of 512 or 4096 bytes swapped with another, repeated,
or moved elsewhere in the file) from the corpus originals, with fixed seeds, and judges one or more
builds of tarvel-draw on it with the corpus kit's run_bench.py.

    bench/cluster_damage.py --corpus /work/corpus-ready --out /tmp/clusters \\
        --tool before=/path/old/tarvel-draw --tool after=build/cli/tarvel-draw [--seeds 2]

Each damage moves a unit that overlaps the compressed data of content.xml (the words of the
drawing) or, for every second seed, of a picture; the other unit is drawn from the whole file. The
damaged files and their sidecars (the format run_bench.py reads) go to OUT/damaged, the results to
OUT/NAME.json, and the side-by-side table to OUT/COMPARE.md. Without --tool only the files are made.
"""
import argparse
import hashlib
import json
import random
import subprocess
import sys
import zipfile
from pathlib import Path

CLASSES = [f"cluster_{op}_{unit}" for op in ("swap", "repeat", "move") for unit in (512, 4096)]
# The two big originals take minutes per run; pass --all-originals to include them.
SMALL = ["small_shapes.odg", "svg_drawing.odg", "many_shapes.odg", "multipage.odg"]


def data_ranges(data, path):
    """(name, first data byte, compressed size) of each entry, from the sound original."""
    out = []
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            h = info.header_offset
            n = int.from_bytes(data[h + 26:h + 28], "little")
            m = int.from_bytes(data[h + 28:h + 30], "little")
            out.append((info.filename, h + 30 + n + m, info.compress_size))
    return out


def pick_unit(rng, data, ranges, unit, seed):
    """The unit to move: one overlapping content.xml, or a picture for every second seed."""
    wanted = [r for r in ranges if r[0] == "content.xml"]
    pictures = [r for r in ranges if r[0].startswith("Pictures/") and r[2] >= unit]
    if seed % 2 == 0 and pictures:
        wanted = pictures
    name, start, size = rng.choice(wanted)
    # Only whole units move: the file's last, partial one stays where it is.
    first = start // unit
    last = min((start + max(size, 1) - 1) // unit, len(data) // unit - 1)
    return rng.randint(first, max(first, last)) * unit


def damage(data, ranges, op, unit, rng, seed):
    units = len(data) // unit
    a = pick_unit(rng, data, ranges, unit, seed)
    others = [u * unit for u in range(units) if abs(u * unit - a) >= unit]
    b = rng.choice(others)
    if op == "swap":
        out = bytearray(data)
        out[a:a + unit], out[b:b + unit] = data[b:b + unit], data[a:a + unit]
        actions = [{"op": "swap", "offset": a, "other": b, "length": unit}]
    elif op == "repeat":
        out = data[:a + unit] + data[a:a + unit] + data[a + unit:]
        actions = [{"op": "repeat", "offset": a, "length": unit}]
    else:  # move: cut out at a, put back in before b (of the original's offsets)
        piece = data[a:a + unit]
        rest = data[:a] + data[a + unit:]
        at = b if b < a else b - unit
        out = rest[:at] + piece + rest[at:]
        actions = [{"op": "move", "offset": a, "to": at, "length": unit}]
    hit = sorted({name for name, start, size in ranges
                  for act in actions for off in (act["offset"], act.get("other", act["offset"]))
                  if start < off + unit and off < start + size})
    return bytes(out), actions, hit


def make(corpus, out_dir, seeds, originals):
    out_dir.mkdir(parents=True, exist_ok=True)
    made = []
    for name in originals:
        path = corpus / "originals" / name
        data = path.read_bytes()
        ranges = data_ranges(data, path)
        for cls in CLASSES:
            _, op, unit = cls.split("_")
            for seed in range(1, seeds + 1):
                rng = random.Random(f"{cls}/{name}/{seed}")
                result, actions, hit = damage(data, ranges, op, int(unit), rng, seed)
                target = out_dir / f"{cls}__{Path(name).stem}-{seed}.odg"
                target.write_bytes(result)
                side = {"class": cls, "seed": seed, "original": name,
                        "original_sha256": hashlib.sha256(data).hexdigest(),
                        "original_size": len(data), "size": len(result),
                        "sha256": hashlib.sha256(result).hexdigest(), "actions": actions,
                        "affected_entries": hit, "entries_total": len(ranges)}
                Path(str(target) + ".json").write_text(json.dumps(side, indent=1) + "\n")
                made.append(target)
    return made


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--corpus", type=Path, required=True, help="the corpus kit (run_bench.py, originals/)")
    ap.add_argument("--out", type=Path, required=True)
    ap.add_argument("--seeds", type=int, default=2)
    ap.add_argument("--all-originals", action="store_true")
    ap.add_argument("--tool", action="append", default=[], help="NAME=PATH of a tarvel-draw build")
    ap.add_argument("--jobs", type=int, default=1)
    a = ap.parse_args()
    originals = sorted(p.name for p in (a.corpus / "originals").glob("*.odg"))
    if not a.all_originals:
        originals = [o for o in originals if o in SMALL]
    damaged = a.out / "damaged"
    made = make(a.corpus, damaged, a.seeds, originals)
    print(f"{len(made)} damaged files in {damaged}", flush=True)
    results = []
    for given in a.tool:
        name, _, tool = given.partition("=")
        result = a.out / f"{name}.json"
        subprocess.run([sys.executable, "run_bench.py", "--tool",
                        f"{Path(tool).resolve()} -o {{outdir}} {{input}}", "--name", name,
                        "--damaged", str(damaged.resolve()), "--out", str(result.resolve()),
                        "--jobs", str(a.jobs)], cwd=a.corpus, check=True)
        results.append(str(result.resolve()))
    if len(results) > 1:
        subprocess.run([sys.executable, "run_bench.py", "--compare", *results, "--md",
                        str((a.out / "COMPARE.md").resolve())], cwd=a.corpus, check=True)


if __name__ == "__main__":
    main()
