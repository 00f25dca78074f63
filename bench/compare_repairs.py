#!/usr/bin/env python3
"""Repairs every .odg file of a folder with two builds of tarvel-draw and compares what they
saved, entry by entry: the names, each entry's method and its bytes. Prints one line for each
file the builds handle differently (exit status, a repair saved by one only, or entries that
differ), then the count.

    bench/compare_repairs.py OLD/tarvel-draw NEW/tarvel-draw FOLDER

For a change that must not alter any repair (a faster path to the same result), run it on
damaged copies of large drawings, e.g. those the corpus's damage.py makes with a few seeds.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile


def saved_entries(tool, path, scratch):
    out = tempfile.mkdtemp(dir=scratch)
    try:
        run = subprocess.run([tool, "-q", "-o", out, path], capture_output=True, check=False)
        saved = os.path.join(out, "REC_" + os.path.basename(path))
        if not os.path.exists(saved):
            return run.returncode, None
        with zipfile.ZipFile(saved) as archive:
            return run.returncode, {info.filename: (info.compress_type, archive.read(info.filename))
                                    for info in archive.infolist()}
    finally:
        shutil.rmtree(out)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: bench/compare_repairs.py OLD/tarvel-draw NEW/tarvel-draw FOLDER")
    old, new, folder = sys.argv[1:]
    scratch = tempfile.mkdtemp(prefix="tarvel-compare-")
    differing = 0
    names = sorted(name for name in os.listdir(folder) if name.endswith(".odg"))
    try:
        for name in names:
            path = os.path.join(folder, name)
            (old_exit, old_entries), (new_exit, new_entries) = (
                saved_entries(old, path, scratch), saved_entries(new, path, scratch))
            if old_exit == new_exit and old_entries == new_entries:
                continue
            differing += 1
            detail = ""
            if old_entries is not None and new_entries is not None:
                common = set(old_entries) & set(new_entries)
                detail = (f"; only old: {sorted(set(old_entries) - common)}"
                          f"; only new: {sorted(set(new_entries) - common)}"
                          f"; differ: {sorted(k for k in common if old_entries[k] != new_entries[k])}")
            print(f"{name}: exit {old_exit} -> {new_exit}, saved "
                  f"{old_entries is not None} -> {new_entries is not None}{detail}", flush=True)
    finally:
        shutil.rmtree(scratch)
    print(f"{len(names)} files, {differing} repaired differently")


if __name__ == "__main__":
    main()
