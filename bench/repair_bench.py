#!/usr/bin/env python3
"""End-to-end repair time and peak memory of tarvel-draw next to Info-ZIP's zip -FF and a plain
read of the file.

Builds drawings of the given sizes (default 26, 200 and 1000 MB) laid out as LibreOffice writes
them: mimetype, the XML parts and a Pictures folder of PNG-like noise (stored, as LibreOffice
stores PNG and JPEG pictures), manifest last. Each drawing then loses its central directory and
end record, the commonest damage (a copy that broke off at the end). tarvel-draw, `zip -FF` and
`cat FILE > /dev/null` handle the same file in the same run; each run is timed from start to
exit, with its peak resident memory taken by GNU time and its CPU time (user + system) by the
kernel's count for waited children, to the microsecond (GNU time's own share, under a
millisecond, is in every tool's figure alike). The best of --runs runs is reported, after one
untimed run that warms the page cache.

Then a batch of --batch small drawings (about 22 KB each, the same kind of damage) is repaired
by one tarvel-draw run with -j 1 and with -j 2 (where the build has -j), next to one `zip -FF`
and one `cat` per file; figures are per file.

    bench/repair_bench.py [--tarvel build/cli/tarvel-draw] [--sizes 26 200 1000] [--runs 3]
                          [--batch 500] [--results bench/RESULTS.md]

With --results the table replaces the "## Speed next to zip -FF and cat" section of that file
(or is added at its end).
"""
import argparse
import re
import resource
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
GNU_TIME = "/usr/bin/time"
PICTURE_COUNT = 8
MIMETYPE = b"application/vnd.oasis.opendocument.graphics"


def png_like(size, seed):
    """A PNG signature and header followed by incompressible bytes, as a photo would be."""
    header = b"\x89PNG\r\n\x1a\n" + struct.pack(">I4sIIBBBBB", 13, b"IHDR", 1024, 768, 8, 2, 0, 0, 0)
    # No record signatures inside the picture: real PNG data rarely holds "PK\x03\x04" either.
    return header + os.urandom(size - len(header)).replace(b"PK", b"PL")


def content_xml(names, text_shapes=0):
    frames = "".join(
        f'<draw:frame svg:x="{i}cm" svg:y="{i}cm" svg:width="4cm" svg:height="3cm">'
        f'<draw:image xlink:href="{name}" xlink:type="simple" xlink:show="embed" '
        f'xlink:actuate="onLoad"/></draw:frame>' for i, name in enumerate(names))
    frames += "".join(
        f'<draw:frame svg:x="{i % 20}cm" svg:y="{i // 20}cm" svg:width="4cm" svg:height="1cm">'
        f'<draw:text-box><text:p>Shape {i} of the plan, with a few words</text:p></draw:text-box>'
        '</draw:frame>' for i in range(text_shapes))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<office:document-content '
            'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
            'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
            'xmlns:xlink="http://www.w3.org/1999/xlink" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3">'
            '<office:body><office:drawing><draw:page draw:name="page1">'
            f'{frames}</draw:page></office:drawing></office:body>'
            '</office:document-content>').encode()


def manifest_xml(names):
    entries = "".join(f'<manifest:file-entry manifest:full-path="{name}" '
                      'manifest:media-type="image/png"/>' for name in names)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"'
            ' manifest:version="1.3">'
            '<manifest:file-entry manifest:full-path="/" '
            'manifest:media-type="application/vnd.oasis.opendocument.graphics"/>'
            '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
            f'{entries}</manifest:manifest>').encode()


def write_drawing(path, picture_sizes, text_shapes=0):
    """Writes a drawing with one stored PNG-like picture per size and text_shapes shapes of text,
    then cuts it off before its central directory."""
    names = [f"Pictures/picture{i}.png" for i in range(len(picture_sizes))]
    with zipfile.ZipFile(path, "w") as archive:
        archive.writestr(zipfile.ZipInfo("mimetype"), MIMETYPE, zipfile.ZIP_STORED)
        archive.writestr("content.xml", content_xml(names, text_shapes), zipfile.ZIP_DEFLATED)
        for i, (name, size) in enumerate(zip(names, picture_sizes)):
            archive.writestr(name, png_like(size, i), zipfile.ZIP_STORED)
        archive.writestr("META-INF/manifest.xml", manifest_xml(names), zipfile.ZIP_DEFLATED)
    with open(path, "r+b") as out:
        out.seek(-22, os.SEEK_END)
        end = out.read(22)
        assert end[:4] == b"PK\x05\x06"
        directory_offset = struct.unpack_from("<I", end, 16)[0]
        out.truncate(directory_offset)


def damaged_drawing(path, size_mb):
    """A drawing of about size_mb MB without its central directory."""
    write_drawing(path, [size_mb * 1000 * 1000 // PICTURE_COUNT] * PICTURE_COUNT, 20)


def measured(command, stdin_text=None, stdout=subprocess.DEVNULL):
    """Runs command under GNU time; returns (wall seconds, CPU seconds, peak resident KiB,
    exit status).

    GNU time is a small process, so the peak is the command's own: a child forked straight
    from this script would carry the script's memory into its count. Its CPU figures come in
    hundredths of a second; the kernel's count for this script's waited children is finer.
    """
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        run = subprocess.run([GNU_TIME, "-f", "%M", "-o", report.name, *command],
                             input=(stdin_text or "").encode(), stdout=stdout,
                             stderr=subprocess.DEVNULL, check=False)
        seconds = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        peak = report.read().strip().splitlines()[-1].split()[0]
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return seconds, cpu, int(peak), run.returncode


def best_of(runs, prepare, command, stdin_text=None, stdout=subprocess.DEVNULL):
    prepare()
    measured(command, stdin_text, stdout)  # warms the page cache
    results = []
    for _ in range(runs):
        prepare()
        results.append(measured(command, stdin_text, stdout))
    return (min(r[0] for r in results), min(r[1] for r in results), max(r[2] for r in results),
            results[-1][3])


def timed(command, stdin_text=None):
    """Runs command; returns (wall seconds, CPU seconds). The CPU time comes from the kernel's
    count for waited children, finer than GNU time's hundredths for commands this short."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, input=(stdin_text or "").encode(), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def has_jobs_option(tarvel):
    shown = subprocess.run([tarvel, "--help"], capture_output=True, text=True)
    return re.search(r"(^|\s)-j\b", shown.stdout + shown.stderr) is not None


def large_rows(args, work):
    rows = []
    for size in args.sizes:
        source = os.path.join(work, f"Drawing{size}.odg")
        damaged_drawing(source, size)
        actual_mb = os.path.getsize(source) / 1e6
        out = os.path.join(work, "out")
        fixed = os.path.join(work, "fixed.zip")

        def clear():
            shutil.rmtree(out, ignore_errors=True)
            if os.path.exists(fixed):
                os.remove(fixed)

        ours = best_of(args.runs, clear, [args.tarvel, "-o", out, source])
        if ours[3] != 0 or not os.path.exists(os.path.join(out, f"REC_Drawing{size}.odg")):
            sys.exit(f"tarvel-draw failed on {source} (exit {ours[3]})")
        # zip -FF asks whether a file without an end record is a single-disk archive.
        theirs = best_of(args.runs, clear, ["zip", "-FF", source, "--out", fixed], "y\n")
        if not os.path.exists(fixed):
            sys.exit(f"zip -FF failed on {source} (exit {theirs[3]})")
        read = best_of(args.runs, lambda: None, ["cat", source])
        rows.append(f"| {actual_mb:.1f} MB | {ours[0]:.3f} s / {ours[1]:.3f} s | "
                    f"{theirs[0]:.3f} s / {theirs[1]:.3f} s | {read[0]:.3f} s / {read[1]:.3f} s | "
                    f"{ours[1] / max(theirs[1], 1e-6):.1f} | {ours[0] / max(read[0], 1e-6):.1f} | "
                    f"{ours[2] / 1024:.1f} MiB | {theirs[2] / 1024:.1f} MiB |")
        print(rows[-1], flush=True)
        clear()
        os.remove(source)
    return rows


def batch_rows(args, work):
    folder = os.path.join(work, "batch")
    os.makedirs(folder)
    first = os.path.join(folder, "Small0000.odg")
    write_drawing(first, [18000], 20)
    inputs = [first]
    for i in range(1, args.batch):
        inputs.append(os.path.join(folder, f"Small{i:04d}.odg"))
        shutil.copyfile(first, inputs[-1])
    count = len(inputs)
    out = os.path.join(work, "out")
    fixed = os.path.join(work, "fixed.zip")
    rows = []
    jobs = [1, 2] if has_jobs_option(args.tarvel) else [None]
    for j in jobs:
        shutil.rmtree(out, ignore_errors=True)
        command = [args.tarvel, "-o", out] + (["-j", str(j)] if j else []) + inputs
        peak = measured(command)
        if peak[3] != 0:
            sys.exit(f"tarvel-draw failed on the batch (exit {peak[3]})")
        shutil.rmtree(out, ignore_errors=True)
        wall, cpu = timed(command)
        rows.append(("tarvel-draw" + (f" -j {j}" if j else ""), wall, cpu, peak[2]))
    theirs_wall = theirs_cpu = read_wall = 0.0
    for source in inputs:
        if os.path.exists(fixed):
            os.remove(fixed)
        wall, cpu = timed(["zip", "-FF", source, "--out", fixed], "y\n")
        theirs_wall += wall
        theirs_cpu += cpu
        read_wall += timed(["cat", source])[0]
    shutil.rmtree(out, ignore_errors=True)
    lines = []
    for name, wall, cpu, peak in rows:
        lines.append(f"| {name} | {wall / count * 1000:.1f} ms / {cpu / count * 1000:.1f} ms | "
                     f"{theirs_wall / count * 1000:.1f} ms / {theirs_cpu / count * 1000:.1f} ms | "
                     f"{read_wall / count * 1000:.1f} ms | {wall / max(theirs_wall, 0.001):.1f} | "
                     f"{peak / 1024:.1f} MiB |")
        print(lines[-1], flush=True)
    return lines


def write_results(path, text):
    heading = "## Speed next to zip -FF and cat"
    old = open(path).read() if os.path.exists(path) else ""
    section = f"{heading}\n\n{text}"
    if heading in old:
        start = old.index(heading)
        rest = old.find("\n## ", start + len(heading))
        new = old[:start] + section + (old[rest + 1:] if rest >= 0 else "")
    else:
        new = old.rstrip("\n") + "\n\n" + section
    with open(path, "w") as out:
        out.write(new)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tarvel", default=os.path.join(HERE, "..", "build", "cli", "tarvel-draw"))
    parser.add_argument("--sizes", type=int, nargs="*", default=[26, 200, 1000])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--batch", type=int, default=500)
    parser.add_argument("--results", help="write the tables into this markdown file")
    args = parser.parse_args()
    if not os.access(args.tarvel, os.X_OK):
        sys.exit(f"no tarvel-draw at {args.tarvel}: build first or pass --tarvel")
    if not os.access(GNU_TIME, os.X_OK):
        sys.exit("GNU time is missing (apt-get install time)")
    if shutil.which("zip") is None:
        sys.exit("Info-ZIP zip is missing (apt-get install zip)")

    work = tempfile.mkdtemp(prefix="tarvel-repair-bench-")
    try:
        head = ("| drawing | tarvel-draw wall / CPU | zip -FF wall / CPU | cat wall / CPU | "
                "CPU ratio to zip -FF | wall ratio to cat | tarvel-draw peak | zip -FF peak |\n"
                "|---|---|---|---|---|---|---|---|")
        print(head)
        large = large_rows(args, work) if args.sizes else []
        batch_head = ("| batch of small drawings, per file | wall / CPU | zip -FF wall / CPU | "
                      "cat wall | wall ratio to zip -FF | tarvel-draw peak |\n"
                      "|---|---|---|---|---|---|")
        print(batch_head)
        batch = batch_rows(args, work) if args.batch > 0 else []
        if args.results:
            text = (f"`bench/repair_bench.py --sizes {' '.join(map(str, args.sizes))} --runs "
                    f"{args.runs} --batch {args.batch}`; best of {args.runs} runs after one that "
                    f"warms the page cache; {os.cpu_count()} cores.\n\n"
                    + head + "\n" + "\n".join(large) + "\n\n" + batch_head + "\n"
                    + "\n".join(batch) + "\n")
            write_results(args.results, text)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
