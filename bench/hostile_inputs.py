#!/usr/bin/env python3
"""Writes hostile input files for tarvel-draw: inputs that make a repair hang, eat memory or fill
the temp folder, next to sound drawings of about the same sizes as their peers.

Every file is written at the byte level (struct, zlib), since most of them break rules that
zipfile will not break. Each kind has a full size, the one at which the fault was first measured;
--scale takes a fraction of it and --size KIND=VALUE sets one kind's size outright. Except for
pk_repeated, every hostile file carries a sound drawing's parts in front of the hostile entries,
so a repair that bounds the damage can still be checked for what it saved.

    bench/hostile_inputs.py OUTDIR [--scale 1] [--only KIND...] [--size KIND=VALUE...]

OUTDIR/cases.json lists every file written: its case, kind, size parameter, bytes, and for each
hostile case the intact drawing that is its peer.
"""
import argparse
import json
import math
import os
import random
import struct
import sys
import zlib

MIMETYPE = b"application/vnd.oasis.opendocument.graphics"
# The words of the sound drawing's text box; a repair that kept content.xml keeps them.
SOUND_WORDS = "Seven quiet owls read the harbour maps"
SOUND_PARTS = ("mimetype", "content.xml", "styles.xml", "meta.xml", "META-INF/manifest.xml")

LOCAL_SIGNATURE = 0x04034B50
CENTRAL_SIGNATURE = 0x02014B50
END_SIGNATURE = 0x06054B50
STORED, DEFLATED = 0, 8
DEFERRED_SIZES = 0x0008
ZIP64_EXTRA = 0x0001
# 2024-03-01 12:00:00 in MS-DOS form, so the same arguments give the same bytes.
DOS_TIME = (12 << 11)
DOS_DATE = ((2024 - 1980) << 9) | (3 << 5) | 1

KIB, MIB, GIB = 1 << 10, 1 << 20, 1 << 30
# A raw deflate stream that holds nothing but ends: one empty final block with fixed codes.
FINAL_EMPTY_BLOCK = b"\x03\x00"

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink" '
      'xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" ')


# ---------------------------------------------------------------- the sound drawing's parts

def content_head():
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<office:document-content {NS}office:version="1.3">'
            '<office:body><office:drawing>'
            '<draw:page draw:name="page1" draw:master-page-name="Default">'
            '<draw:frame svg:x="2cm" svg:y="2cm" svg:width="14cm" svg:height="3cm">'
            f'<draw:text-box><text:p>{SOUND_WORDS}</text:p></draw:text-box></draw:frame>').encode()


def content_tail(extra_pages=b""):
    return (b"</draw:page>" + extra_pages +
            b"</office:drawing></office:body></office:document-content>")


def styles_xml():
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<office:document-styles {NS}office:version="1.3">'
            '<office:automatic-styles><style:page-layout style:name="PM1">'
            '<style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" '
            'style:print-orientation="portrait"/></style:page-layout></office:automatic-styles>'
            '<office:master-styles><style:master-page style:name="Default" '
            'style:page-layout-name="PM1"/></office:master-styles>'
            '</office:document-styles>').encode()


def meta_xml():
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<office:document-meta {NS}office:version="1.3"><office:meta>'
            '<meta:generator>tarvel bench/hostile_inputs.py</meta:generator>'
            '</office:meta></office:document-meta>').encode()


def manifest_xml(pictures=()):
    entries = [("/", "application/vnd.oasis.opendocument.graphics"),
               ("content.xml", "text/xml"), ("styles.xml", "text/xml"), ("meta.xml", "text/xml")]
    entries += [(name, "image/png") for name in pictures]
    listed = "".join(f'<manifest:file-entry manifest:full-path="{path}" '
                     f'manifest:media-type="{media}"/>' for path, media in entries)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"'
            f' manifest:version="1.3">{listed}</manifest:manifest>').encode()


# ---------------------------------------------------------------- raw ZIP records

def deflated(data, level=9):
    packer = zlib.compressobj(level, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def local_header(name, method, flags=0, crc=0, compressed=0, size=0, extra=b"",
                 extra_length=None, version=20):
    """A local header; extra_length, when given, is written in place of the extra field's own
    length and the extra bytes themselves are left to the caller."""
    name = name.encode()
    length = len(extra) if extra_length is None else extra_length
    return struct.pack("<IHHHHHIIIHH", LOCAL_SIGNATURE, version, flags, method, DOS_TIME,
                       DOS_DATE, crc, compressed, size, len(name), length) + name + extra


def central_header(name, method, flags, crc, compressed, size, offset):
    name = name.encode()
    return struct.pack("<IHHHHHHIIIHHHHHII", CENTRAL_SIGNATURE, 20, 20, flags, method, DOS_TIME,
                       DOS_DATE, crc, compressed, size, len(name), 0, 0, 0, 0, 0, offset) + name


def end_record(count, directory_size, directory_offset):
    return struct.pack("<IHHHHIIH", END_SIGNATURE, 0, 0, count, count, directory_size,
                       directory_offset, 0)


class RawZip:
    """Writes entries one by one and remembers each for the central directory."""

    def __init__(self, out):
        self.out = out
        self.records = []

    def entry(self, name, data, method=DEFLATED, level=9):
        """A well-formed entry: sizes and CRC-32 in its local header."""
        packed = deflated(data, level) if method == DEFLATED else data
        crc = zlib.crc32(data)
        offset = self.out.tell()
        self.out.write(local_header(name, method, 0, crc, len(packed), len(data)))
        self.out.write(packed)
        self.records.append((name, method, 0, crc, len(packed), len(data), offset))

    def streamed_entry(self, name, chunks, level=6):
        """A well-formed deflated entry from chunks of any total size below 4 GiB; its header's
        sizes are filled in afterwards. Returns (data offset, compressed size)."""
        offset = self.out.tell()
        self.out.write(local_header(name, DEFLATED))
        data_offset = self.out.tell()
        packer = zlib.compressobj(level, zlib.DEFLATED, -15)
        crc, size = 0, 0
        for chunk in chunks:
            crc = zlib.crc32(chunk, crc)
            size += len(chunk)
            self.out.write(packer.compress(chunk))
        self.out.write(packer.flush())
        compressed = self.out.tell() - data_offset
        self.out.seek(offset + 14)
        self.out.write(struct.pack("<III", crc, compressed, size))
        self.out.seek(0, os.SEEK_END)
        self.records.append((name, DEFLATED, 0, crc, compressed, size, offset))
        return data_offset, compressed

    def sound_parts(self, with_content=True, pictures=()):
        """The parts of a sound drawing, mimetype first and stored, as ODF wants it."""
        self.entry("mimetype", MIMETYPE, STORED)
        if with_content:
            self.entry("content.xml", content_head() + content_tail())
        self.entry("styles.xml", styles_xml())
        self.entry("meta.xml", meta_xml())
        self.entry("META-INF/manifest.xml", manifest_xml(pictures))

    def central_directory(self, records=None):
        records = self.records if records is None else records
        start = self.out.tell()
        for record in records:
            self.out.write(central_header(*record))
        self.out.write(end_record(min(len(records), 0xFFFF), self.out.tell() - start, start))


def zero_mib_deflated():
    """Raw deflate data of one MiB of zeros that may be repeated to make a longer stream: the
    full flush leaves it byte-aligned, without a final block and without references to what
    came before it."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(bytes(MIB)) + packer.flush(zlib.Z_FULL_FLUSH)


def zeros_crc(mib):
    zeros = bytes(MIB)
    crc = 0
    for _ in range(mib):
        crc = zlib.crc32(zeros, crc)
    return crc


# ---------------------------------------------------------------- the hostile kinds

def write_cd_quadratic(path, entries):
    """Spoilt XML entries with deferred sizes (flag bit 3, zero sizes in the local header, no
    descriptor after them), then a central directory whose records all name other files. Each
    entry's deflate data gives a few words, then a block of the reserved type 3, so inflate fails
    partway; the repair then looks in the directory for the entry's sizes."""
    with open(path, "wb") as out:
        archive = RawZip(out)
        archive.sound_parts()
        others = []
        for i in range(entries):
            name = f"s/{i:05d}.xml"
            packer = zlib.compressobj(9, zlib.DEFLATED, -15)
            words = packer.compress(f"<p>{i:05d}</p>".encode()) + packer.flush(zlib.Z_SYNC_FLUSH)
            # 0x06: BFINAL 0 and block type 3, which inflate refuses; then bytes of no meaning.
            data = words + b"\x06\x95\x33"
            offset = out.tell()
            out.write(local_header(name, DEFLATED, DEFERRED_SIZES))
            out.write(data)
            others.append((f"o/{i:05d}.xml", DEFLATED, 0, 0x1234567 + i, len(data), 64, offset))
        archive.central_directory(archive.records + others)


def write_chained_stored_blocks(path, size, distinct):
    """Local headers chained inside stored deflate blocks that never end: each entry's deflate
    data is a stored block with BFINAL 0 whose bytes are the next entry's local header, and the
    next entry's data is the next such block, to the end of the file. Inflating any entry runs on
    through every later block, so the work grows with the square of the count."""
    with open(path, "wb") as out:
        archive = RawZip(out)
        archive.sound_parts()
        # Each link costs its local header (30 bytes and the name) and a 5-byte block header.
        end = out.tell()
        names = []
        while True:
            name = f"chain/{len(names):05d}.bin" if distinct else "chain.bin"
            if names and end + len(name) + 35 > size:
                break
            names.append(name)
            end += len(name) + 35
        out.write(local_header(names[0], DEFLATED, DEFERRED_SIZES))
        for following in names[1:] + [None]:
            payload = (local_header(following, DEFLATED, DEFERRED_SIZES) if following
                       else b"\x00" * 16)  # the last block holds a little filler, then the end
            out.write(struct.pack("<BHH", 0, len(payload), len(payload) ^ 0xFFFF))
            out.write(payload)


def write_many_attributes(path, attributes):
    """A sound drawing whose content.xml holds one shape with this many attributes."""
    shape = ('<draw:rect svg:x="2cm" svg:y="8cm" svg:width="4cm" svg:height="2cm" '
             + " ".join(f'x{i}="1"' for i in range(attributes)) + '/>').encode()
    with open(path, "wb") as out:
        archive = RawZip(out)
        archive.sound_parts(with_content=False)
        archive.entry("content.xml", content_head() + shape + content_tail())
        archive.central_directory()


def write_deep_empty_elements(path, elements):
    """A sound drawing whose content.xml holds this many empty elements on its page."""
    def chunks():
        yield content_head()
        block = b"<a/>" * (1 << 16)
        for _ in range(elements >> 16):
            yield block
        yield b"<a/>" * (elements & 0xFFFF)
        yield content_tail()

    with open(path, "wb") as out:
        archive = RawZip(out)
        archive.sound_parts(with_content=False)
        archive.streamed_entry("content.xml", chunks(), level=9)
        archive.central_directory()


def write_pk_repeated(path, size):
    """Nothing but local-header signatures, back to back."""
    block = b"PK\x03\x04" * (MIB // 4)
    with open(path, "wb") as out:
        for _ in range(size // MIB):
            out.write(block)
        out.write(b"PK\x03\x04" * ((size % MIB) // 4))


def write_zero_bomb(path, size):
    """A sound drawing plus one well-formed entry that inflates to size bytes of zeros (rounded
    to whole MiB); above 4 GiB its sizes go in a ZIP64 extra field, as a writer must put them."""
    mib = max(1, size // MIB)
    one, crc = zero_mib_deflated(), zeros_crc(mib)
    compressed = len(one) * mib + len(FINAL_EMPTY_BLOCK)
    size = mib * MIB
    with open(path, "wb") as out:
        archive = RawZip(out)
        archive.sound_parts()
        name = "Pictures/zeros.bmp"
        if size >= 0xFFFFFFFF:
            extra = struct.pack("<HHQQ", ZIP64_EXTRA, 16, size, compressed)
            header = local_header(name, DEFLATED, 0, crc, 0xFFFFFFFF, 0xFFFFFFFF, extra,
                                  version=45)
        else:
            header = local_header(name, DEFLATED, 0, crc, compressed, size)
        out.write(header)
        for _ in range(mib):
            out.write(one)
        out.write(FINAL_EMPTY_BLOCK)


def write_overlapping_entries(path, stream_size, headers=100):
    """Local headers with distinct names, one after another, each with an extra field that spans
    the headers after it, so that every header's data starts at one shared deflate stream of
    zeros. The stream has no final block: no entry ends, so no entry claims the bytes under it
    and every header is read."""
    mib = max(1, stream_size // MIB)
    one = zero_mib_deflated()
    names = [f"Pictures/overlap{i:03d}.bmp" for i in range(headers)]
    sizes = [30 + len(name) for name in names]
    with open(path, "wb") as out:
        archive = RawZip(out)
        archive.sound_parts()
        for i, name in enumerate(names):
            # The extra field's bytes are the headers that follow, and its length reaches the
            # stream: an extra field of more than 64 KiB cannot be, which caps the count.
            spanned = sum(sizes[i + 1:])
            out.write(local_header(name, DEFLATED, DEFERRED_SIZES, extra_length=spanned))
        for _ in range(mib):
            out.write(one)


def write_many_tiny_entries(path, entries):
    """A sound drawing, whole with its central directory, followed by this many one-byte stored
    entries."""
    with open(path, "wb") as out:
        archive = RawZip(out)
        archive.sound_parts()
        archive.central_directory()
        for i in range(entries):
            byte = bytes([0x41 + i % 26])
            out.write(local_header(f"t/{i:06d}", STORED, 0, zlib.crc32(byte), 1, 1) + byte)


def xml_shapes(size, seed=7):
    """About size bytes of drawing content, whole frames only: frames of varied text at varied
    places, drawn from a pool so that the text compresses about as well as a real drawing's."""
    rng = random.Random(seed)
    syllables = ["ka", "lo", "mi", "ren", "tu", "sa", "vel", "dor", "pi", "an", "el", "or"]
    words = ["".join(rng.choice(syllables) for _ in range(rng.randint(1, 4))) for _ in range(2000)]
    pool = []
    for _ in range(4096):
        text = " ".join(rng.choice(words) for _ in range(rng.randint(3, 14)))
        pool.append((f'<draw:frame svg:x="{rng.randint(0, 1900) / 100}cm" '
                     f'svg:y="{rng.randint(0, 2700) / 100}cm" '
                     f'svg:width="{rng.randint(100, 900) / 100}cm" '
                     f'svg:height="{rng.randint(50, 300) / 100}cm"><draw:text-box>'
                     f'<text:p>{text}</text:p></draw:text-box></draw:frame>').encode())
    written = 0
    while written < size:
        chunk = b"".join(rng.choices(pool, k=2048))
        written += len(chunk)
        yield chunk


def write_big_content_zeroed(path, size):
    """A sound drawing whose content.xml holds about size bytes of shapes, with 64 bytes of its
    compressed data zeroed in the middle."""
    with open(path, "wb") as out:
        archive = RawZip(out)
        archive.sound_parts(with_content=False)
        data_offset, compressed = archive.streamed_entry(
            "content.xml", [content_head(), *xml_shapes(size), content_tail()])
        end = out.tell()
        out.seek(data_offset + compressed // 2)
        out.write(bytes(64))
        out.seek(end)
        archive.central_directory()


def write_intact(path, size):
    """A sound drawing of about size bytes: the parts, and PNG-like pictures of noise (stored, as
    LibreOffice stores PNG pictures) that make up the size, each shown on a page of its own."""
    rng = random.Random(size)
    # The parts come to about 1.7 KB, and each picture adds its name to the records and a page.
    count = min(8, 1 + size // (4 * MIB))
    room = size - 1700 - 330 * count
    count = count if room > 0 else 0
    names = [f"Pictures/picture{i}.png" for i in range(count)]
    each = room // count if count else 0
    pages = "".join(f'<draw:page draw:name="picture{i}" draw:master-page-name="Default">'
                    '<draw:frame svg:x="1cm" svg:y="1cm" svg:width="16cm" svg:height="12cm">'
                    f'<draw:image xlink:href="{name}" xlink:type="simple" xlink:show="embed" '
                    'xlink:actuate="onLoad"/></draw:frame></draw:page>'
                    for i, name in enumerate(names)).encode()
    png_head = b"\x89PNG\r\n\x1a\n" + struct.pack(">I4sIIBBBBB", 13, b"IHDR", 1024, 768, 8, 2, 0,
                                                   0, 0)
    with open(path, "wb") as out:
        archive = RawZip(out)
        archive.entry("mimetype", MIMETYPE, STORED)
        archive.entry("content.xml", content_head() + content_tail(pages))
        archive.entry("styles.xml", styles_xml())
        archive.entry("meta.xml", meta_xml())
        for name in names:
            # No record signatures inside a picture: real PNG data rarely holds "PK" either.
            noise = rng.randbytes(max(0, each - len(png_head))).replace(b"PK", b"PL")
            archive.entry(name, png_head + noise, STORED)
        archive.entry("META-INF/manifest.xml", manifest_xml(names))
        archive.central_directory()


# ---------------------------------------------------------------- the table of kinds

def parse_size(text):
    """A count or a byte size: 40000, 64M, 1.5G (binary units)."""
    units = {"K": KIB, "M": MIB, "G": GIB}
    text = text.strip().upper().removesuffix("IB").removesuffix("B")
    if text and text[-1] in units:
        return int(float(text[:-1]) * units[text[-1]])
    return int(float(text))


def human(n):
    for unit, step in (("GiB", GIB), ("MiB", MIB), ("KiB", KIB)):
        if n >= step:
            return f"{n / step:.3g} {unit}"
    return f"{n} B"


CHAIN_STEPS = (1, 2, 4, 8)  # the doubling series, as multiples of its smallest size

# kind: (full size, what the size counts, what the tool did with it when first measured, writer)
KINDS = {
    "cd_quadratic": (29000, "spoilt entries", "540 s: the directory is read again per entry",
                     write_cd_quadratic),
    "chained_stored_blocks": (240 * 1000, "bytes (largest of 4 doubling sizes)",
                              "x4.4 per doubling; distinct names: 580 MB of temp at 240 KB",
                              None),
    "many_attributes": (40000, "attributes", "137 s", write_many_attributes),
    "deep_empty_elements": (16 * MIB, "elements", "2.1 GB peak memory", write_deep_empty_elements),
    "pk_repeated": (64 * MIB, "bytes", "2 bytes of memory per input byte", write_pk_repeated),
    "zero_bomb": (5 * GIB, "bytes of zeros",
                  "all of it written to temp; over 4 GiB nothing is saved", write_zero_bomb),
    "overlapping_entries": (50 * MIB, "bytes of zeros in the shared stream (100 headers)",
                            "5.25 GB to the temp folder", write_overlapping_entries),
    "many_tiny_entries": (100000, "entries", "nothing saved: the writer stops at 65,534 entries",
                          write_many_tiny_entries),
    "big_content_zeroed": (200 * MIB, "bytes of content.xml", "1.76 GB peak memory",
                           write_big_content_zeroed),
}


def hostile_cases(scale, sizes):
    """(case, kind, size, writer) for every hostile file, in the order they are run."""
    cases = []
    for kind, (full, _, _, writer) in KINDS.items():
        size = sizes.get(kind, max(1, int(full * scale)))
        if kind == "chained_stored_blocks":
            smallest = max(1, size // CHAIN_STEPS[-1])
            for variant, distinct in (("same", False), ("distinct", True)):
                for step in CHAIN_STEPS:
                    bytes_ = smallest * step
                    cases.append((f"chained_{variant}_{bytes_ / 1000:.3g}k", kind, bytes_,
                                  lambda path, n=bytes_, d=distinct:
                                  write_chained_stored_blocks(path, n, d)))
        else:
            cases.append((kind, kind, size, writer))
    return cases


def peer_sizes(sizes):
    """The intact sizes to write for these input sizes: one for every group of sizes within a
    factor of 1.3 of the group's smallest, at the group's geometric middle."""
    groups = []
    for size in sorted(sizes):
        if groups and size <= groups[-1][0] * 1.3:
            groups[-1].append(size)
        else:
            groups.append([size])
    return [int(math.exp(sum(math.log(size) for size in group) / len(group)))
            for group in groups]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("outdir")
    parser.add_argument("--scale", type=float, default=1.0,
                        help="fraction of each kind's full size (default 1)")
    parser.add_argument("--only", nargs="+", metavar="KIND", choices=sorted(KINDS),
                        help="write only these kinds (and their intact peers)")
    parser.add_argument("--size", action="append", default=[], metavar="KIND=VALUE",
                        help="one kind's size outright, e.g. zero_bomb=5G, many_tiny_entries=1e5")
    parser.add_argument("--no-intact", action="store_true", help="write no intact peers")
    args = parser.parse_args()
    sizes = {}
    for item in args.size:
        kind, _, value = item.partition("=")
        if kind not in KINDS or not value:
            parser.error(f"--size {item}: expected KIND=VALUE with KIND one of {', '.join(KINDS)}")
        sizes[kind] = parse_size(value)

    os.makedirs(args.outdir, exist_ok=True)
    listed = []
    for case, kind, size, writer in hostile_cases(args.scale, sizes):
        if args.only and kind not in args.only:
            continue
        path = os.path.join(args.outdir, case + ".odg")
        writer(path, size)
        listed.append({"case": case, "kind": kind, "size": size, "unit": KINDS[kind][1],
                       "file": path, "bytes": os.path.getsize(path),
                       "sound": kind != "pk_repeated", "fault": KINDS[kind][2]})
        print(f"{case}: {human(listed[-1]['bytes'])} ({size} {KINDS[kind][1]})", file=sys.stderr)

    if not args.no_intact and listed:
        peers = []
        for size in peer_sizes([c["bytes"] for c in listed]):
            case = f"intact_{human(size).replace(' ', '').replace('.', '_')}"
            path = os.path.join(args.outdir, case + ".odg")
            write_intact(path, size)
            peers.append({"case": case, "kind": "intact", "size": size, "unit": "bytes",
                          "file": path, "bytes": os.path.getsize(path), "sound": True,
                          "fault": ""})
            print(f"{case}: {human(peers[-1]['bytes'])}", file=sys.stderr)
        for hostile in listed:
            nearest = min(peers, key=lambda p: abs(math.log(p["bytes"] / hostile["bytes"])))
            hostile["peer"] = nearest["case"]
        listed += peers

    with open(os.path.join(args.outdir, "cases.json"), "w") as out:
        json.dump(listed, out, indent=1)


if __name__ == "__main__":
    main()
