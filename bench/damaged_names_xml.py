#!/usr/bin/env python3
"""Fuzzes entry names and XML parts of sound drawings, repairs every damaged copy with tarvel-draw
and checks that each repair is a package LibreOffice opens.

    bench/damaged_names_xml.py [--tarvel build/cli/tarvel-draw] [--originals DIR] [--count 240]
                               [--seed 1] [--keep DIR] [--out results/damaged_names_xml.json]

For every case one drawing is taken from the originals (default: the shared corpus's small ones)
and damaged in one of these ways, chosen in turn:

  name_flip_local   one bit of one entry's name flipped in its local header only
  name_flip_both    the same bit flipped in the local header and the central directory
  name_control      one byte of a name replaced by a control character (both headers)
  name_not_utf8     one byte of a name replaced by a byte that is not UTF-8 (both headers)
  name_flip_dir     one bit flipped in the name of a folder entry (a name ending in '/')
  xml_cut           a span of a part's text removed
  xml_doubled       a span of a part's text written twice
  xml_tag           a broken or unbound tag put into a part (<text:/>, <x:y>, </draw:frame> ...)
  xml_bytes         a few bytes of a part's text replaced by random bytes
  xml_and_cut       a part's text damaged and the container cut off after that part

XML damage goes into content.xml, styles.xml or META-INF/manifest.xml, and the container is
written anew around it (sound headers, damaged text). Each repair is checked for: a ZIP that
Python reads, every XML part well-formed under a namespace-aware parser, a manifest that lists
exactly the package's entries, and LibreOffice loading it (a non-empty PDF export). The table
counts repairs per kind; a repair that fails a check is named so it can be looked at.
"""
import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import xml.parsers.expat
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent
DEFAULT_ORIGINALS = REPO.parent / "shared" / "corpus" / "originals"
SMALL_ORIGINALS = ["small_shapes.odg", "svg_drawing.odg", "many_shapes.odg", "multipage.odg"]
XML_PARTS = ["content.xml", "styles.xml", "META-INF/manifest.xml"]
BROKEN_TAGS = [b"<text:/>", b"<x:y>", b"</draw:frame>", b"<draw:frame draw:name=\"a\" draw:name=\"b\"/>",
               b"<text:p xmlns:text=\"\">", b"<:p>", b"<text:p text:=\"1\"/>", b"&bogus;", b"<![CDATA[",
               b"<?xml version=\"1.0\"?>", b"<text:span", b"\x00\x01\x02"]
KINDS = ["name_flip_local", "name_flip_both", "name_control", "name_not_utf8", "name_flip_dir",
         "xml_cut", "xml_doubled", "xml_tag", "xml_bytes", "xml_and_cut"]


# --- damaging -------------------------------------------------------------------------------

def header_offsets(data):
    """(local header offset, central header offset, name length) of every entry, from the sound
    container's central directory."""
    with zipfile.ZipFile(_bytes_io(data)) as z:
        infos = z.infolist()
    eocd = data.rfind(b"PK\x05\x06")
    cd_offset = int.from_bytes(data[eocd + 16:eocd + 20], "little")
    out, pos = [], cd_offset
    for _ in infos:
        assert data[pos:pos + 4] == b"PK\x01\x02"
        name_len = int.from_bytes(data[pos + 28:pos + 30], "little")
        extra_len = int.from_bytes(data[pos + 30:pos + 32], "little")
        comment_len = int.from_bytes(data[pos + 32:pos + 34], "little")
        local = int.from_bytes(data[pos + 42:pos + 46], "little")
        name = data[pos + 46:pos + 46 + name_len]
        out.append((local, pos, name))
        pos += 46 + name_len + extra_len + comment_len
    return out


def _bytes_io(data):
    import io
    return io.BytesIO(data)


def damage_name(data, rng, kind):
    data = bytearray(data)
    entries = header_offsets(bytes(data))
    if kind == "name_flip_dir":
        candidates = [e for e in entries if e[2].endswith(b"/")]
        if not candidates:
            kind = "name_flip_both"
    if kind != "name_flip_dir":
        candidates = [e for e in entries if e[2] != b"mimetype"] or entries
    local, central, name = rng.choice(candidates)
    i = rng.randrange(len(name) - (1 if name.endswith(b"/") else 0))
    if kind in ("name_flip_local", "name_flip_both", "name_flip_dir"):
        new = name[i] ^ (1 << rng.randrange(8))
    elif kind == "name_control":
        new = rng.choice([1, 7, 9, 10, 13, 27, 31, 127])
    else:
        new = rng.choice([0x80, 0xC0, 0xEC, 0xFE, 0xFF])
    data[local + 30 + i] = new
    if kind != "name_flip_local":
        data[central + 46 + i] = new
    return bytes(data), name.decode("utf-8", "replace")


def damage_text(text, rng, kind):
    n = len(text)
    if n < 16:
        return text
    at = rng.randrange(n)
    span = rng.randint(1, min(400, n - at))
    if kind == "xml_cut":
        return text[:at] + text[at + span:]
    if kind == "xml_doubled":
        return text[:at + span] + text[at:at + span] + text[at + span:]
    if kind == "xml_tag":
        return text[:at] + rng.choice(BROKEN_TAGS) + text[at:]
    junk = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
    return text[:at] + junk + text[at + len(junk):]


def damage_xml(data, rng, kind):
    src = zipfile.ZipFile(_bytes_io(data))
    names = [i.filename for i in src.infolist()]
    part = rng.choice([p for p in XML_PARTS if p in names])
    out = _bytes_io(b"")
    cut_after = None
    with zipfile.ZipFile(out, "w") as dst:
        for info in src.infolist():
            body = src.read(info)
            if info.filename == part:
                body = damage_text(body, rng, "xml_bytes" if kind == "xml_and_cut" else kind)
            dst.writestr(info, body)
            if info.filename == part:
                dst.fp.flush()
                cut_after = out.tell()
    result = out.getvalue()
    if kind == "xml_and_cut" and cut_after:
        result = result[:cut_after + rng.randrange(0, 64)]
    return result, part


def make_case(original, rng, kind):
    data = original.read_bytes()
    if kind.startswith("name_"):
        return damage_name(data, rng, kind)
    return damage_xml(data, rng, kind)


# --- checking -------------------------------------------------------------------------------

def namespace_well_formed(text):
    parser = xml.parsers.expat.ParserCreate(namespace_separator=" ")
    try:
        parser.Parse(text, True)
        return True
    except xml.parsers.expat.ExpatError:
        return False


def check_package(path):
    """The first fault of a repaired package, or None."""
    try:
        with zipfile.ZipFile(path) as z:
            names = z.namelist()
            if len(names) != len(set(names)):
                return "entry named twice"
            for name in names:
                if name.endswith(".xml") or name.endswith(".rdf"):
                    if not namespace_well_formed(z.read(name)):
                        return f"{name} not namespace-well-formed"
            if "META-INF/manifest.xml" not in names:
                return "no manifest"
            import xml.etree.ElementTree as ET
            ns = "{urn:oasis:names:tc:opendocument:xmlns:manifest:1.0}"
            root = ET.fromstring(z.read("META-INF/manifest.xml"))
            listed = {e.get(ns + "full-path") for e in root.iter(ns + "file-entry")}
            listed.discard("/")
            for name in names:
                if name not in ("mimetype", "META-INF/manifest.xml") and not name.endswith("/") \
                        and name not in listed:
                    return f"{name!r} not in the manifest"
            for path_ in listed:
                if not path_.endswith("/") and path_ not in names:
                    return f"manifest lists missing {path_!r}"
    except (zipfile.BadZipFile, OSError, KeyError) as e:
        return f"not a zip: {e}"
    return None


def libreoffice_loads(paths, profile, timeout=600):
    """Which of paths LibreOffice exports to a non-empty PDF; a chunk that hangs is retried one
    file at a time."""
    loaded = set()
    with tempfile.TemporaryDirectory(prefix="tarvel_lo_") as outdir:
        cmd = ["soffice", f"-env:UserInstallation={Path(profile).resolve().as_uri()}", "--headless",
               "--norestore", "--nolockcheck", "--convert-to", "pdf", "--outdir", outdir,
               *map(str, paths)]
        p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True, env={**os.environ, "SAL_USE_VCLPLUGIN": "svp"})
        try:
            p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            shutil.rmtree(profile, ignore_errors=True)
            if len(paths) > 1:
                for one in paths:
                    loaded |= libreoffice_loads([one], profile, 120)
            return loaded
        for path in paths:
            pdf = Path(outdir) / (Path(path).stem + ".pdf")
            if pdf.exists() and pdf.stat().st_size > 0:
                loaded.add(path)
    return loaded


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tarvel", default=str(REPO / "build" / "cli" / "tarvel-draw"))
    ap.add_argument("--originals", default=str(DEFAULT_ORIGINALS))
    ap.add_argument("--count", type=int, default=240)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep", help="keep the damaged inputs and repairs here")
    ap.add_argument("--out", default=str(HERE / "results" / "damaged_names_xml.json"))
    args = ap.parse_args()

    originals = [Path(args.originals) / n for n in SMALL_ORIGINALS if (Path(args.originals) / n).exists()]
    if not originals:
        sys.exit(f"no originals in {args.originals}")
    rng = random.Random(args.seed)
    work = Path(args.keep) if args.keep else Path(tempfile.mkdtemp(prefix="tarvel_fuzz_names_"))
    (work / "in").mkdir(parents=True, exist_ok=True)
    (work / "out").mkdir(parents=True, exist_ok=True)

    cases = []
    for i in range(args.count):
        kind = KINDS[i % len(KINDS)]
        original = originals[(i // len(KINDS)) % len(originals)]
        data, target = make_case(original, rng, kind)
        name = f"{i:04d}_{kind}_{original.stem}.odg"
        (work / "in" / name).write_bytes(data)
        cases.append({"case": name, "kind": kind, "damaged": target})

    for case in cases:
        out = work / "out" / case["case"]
        out.mkdir(exist_ok=True)
        run = subprocess.run([args.tarvel, "-o", str(out), str(work / "in" / case["case"])],
                             capture_output=True, timeout=300)
        case["exit"] = run.returncode
        made = sorted(out.glob("REC_*"))
        case["output"] = str(made[0]) if made else None
        case["fault"] = check_package(made[0]) if made else "no output"

    outputs = [c["output"] for c in cases if c["output"]]
    profile = tempfile.mkdtemp(prefix="tarvel_lo_profile_")
    loaded = set()
    for start in range(0, len(outputs), 20):
        loaded |= libreoffice_loads(outputs[start:start + 20], profile)
    shutil.rmtree(profile, ignore_errors=True)
    for case in cases:
        case["loads"] = case["output"] in loaded

    print(f"{'kind':<18} {'repairs':>8} {'sound':>6} {'loads':>6}")
    for kind in KINDS + ["ALL"]:
        rows = [c for c in cases if kind in ("ALL", c["kind"])]
        made = [c for c in rows if c["output"]]
        sound = [c for c in made if not c["fault"]]
        loads = [c for c in made if c["loads"]]
        print(f"{kind:<18} {len(made):>4}/{len(rows):<3} {len(sound):>6} {len(loads):>6}")
    for case in cases:
        if case["output"] and (case["fault"] or not case["loads"]):
            print(f"  {case['case']} ({case['damaged']}): {case['fault'] or 'LibreOffice refuses it'}")
    Path(args.out).parent.mkdir(parents=True, exist_ok=True)
    Path(args.out).write_text(json.dumps(cases, indent=1))
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
