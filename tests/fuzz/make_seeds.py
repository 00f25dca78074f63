#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: small sound drawings and damaged copies of them.

Each drawing is written record by record (local headers, data descriptors, central directory,
end record), so the damaged copies can cut, shift, flip or wipe exactly the bytes a damaged file
loses. The output is the same on every run (fixed random seed).

    tests/fuzz/make_seeds.py OUTDIR
"""
import random
import struct
import sys
import zlib
from pathlib import Path

LOCAL_HEADER_SIG = 0x04034B50
DATA_DESCRIPTOR_SIG = 0x08074B50
CENTRAL_HEADER_SIG = 0x02014B50
END_RECORD_SIG = 0x06054B50
FLAG_DEFERRED_SIZES = 0x0008
STORED, DEFLATED = 0, 8
DOS_TIME, DOS_DATE = 0x6000, 0x5A8C  # 2025-04-12 12:00

MIMETYPE = b"application/vnd.oasis.opendocument.graphics"

NS = (
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
    'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
    'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
    'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
    'xmlns:xlink="http://www.w3.org/1999/xlink" '
    'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
    'xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" '
    'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" '
    'office:version="1.3"'
)
XML_DECL = '<?xml version="1.0" encoding="UTF-8"?>\n'


def content_xml(pages, picture=None):
    body = []
    for page in range(pages):
        shapes = []
        for box in range(3):
            x, y = 2 + 5 * box, 3 + 4 * page
            shapes.append(
                f'<draw:frame draw:style-name="gr1" svg:x="{x}cm" svg:y="{y}cm" '
                f'svg:width="4cm" svg:height="2cm"><draw:text-box>'
                f"<text:p>Bed {page}-{box}: tomatoes, beans and marigolds along the fence</text:p>"
                f"</draw:text-box></draw:frame>"
            )
        shapes.append(
            f'<draw:rect draw:style-name="gr1" svg:x="1cm" svg:y="{10 + page}cm" '
            f'svg:width="12cm" svg:height="3cm"/>'
        )
        if picture and page == 0:
            shapes.append(
                '<draw:frame svg:x="14cm" svg:y="2cm" svg:width="3cm" svg:height="3cm">'
                f'<draw:image xlink:href="{picture}" xlink:type="simple"/></draw:frame>'
            )
        body.append(
            f'<draw:page draw:name="page{page + 1}" draw:master-page-name="Default">'
            + "".join(shapes)
            + "</draw:page>"
        )
    return (
        XML_DECL
        + f"<office:document-content {NS}><office:automatic-styles>"
        '<style:style style:name="gr1" style:family="graphic"/></office:automatic-styles>'
        "<office:body><office:drawing>" + "".join(body) + "</office:drawing></office:body>"
        "</office:document-content>"
    ).encode()


STYLES_XML = (
    XML_DECL + f"<office:document-styles {NS}><office:automatic-styles>"
    '<style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="21cm" '
    'fo:page-height="29.7cm" style:print-orientation="portrait"/></style:page-layout>'
    '</office:automatic-styles><office:master-styles><style:master-page style:name="Default" '
    'style:page-layout-name="PM1"/></office:master-styles></office:document-styles>'
).encode()

META_XML = (
    XML_DECL + f"<office:document-meta {NS}><office:meta><meta:generator>make_seeds"
    "</meta:generator></office:meta></office:document-meta>"
).encode()


def manifest_xml(names):
    entries = ['<manifest:file-entry manifest:full-path="/" manifest:media-type="%s"/>'
               % MIMETYPE.decode()]
    for name in names:
        media = "image/png" if name.endswith(".png") else "text/xml"
        entries.append(
            f'<manifest:file-entry manifest:full-path="{name}" manifest:media-type="{media}"/>'
        )
    return (XML_DECL + f"<manifest:manifest {NS}>" + "".join(entries)
            + "</manifest:manifest>").encode()


def png(width, height, rng):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))

    rows = b"".join(b"\x00" + bytes(rng.randrange(256) for _ in range(width * 3))
                    for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def deflate_raw(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


def build_zip(entries, deferred=False, descriptor_sig=True):
    """entries: (name, data, method). Returns (bytes, {name: (data start, data end)},
    central directory offset). deferred writes flag bit 3, zero sizes in the local headers and
    a data descriptor after each deflated entry."""
    out = bytearray()
    central = bytearray()
    spans = {}
    for name, data, method in entries:
        raw_name = name.encode()
        packed = deflate_raw(data) if method == DEFLATED else data
        crc = zlib.crc32(data)
        defer = deferred and method == DEFLATED
        flags = FLAG_DEFERRED_SIZES if defer else 0
        offset = len(out)
        head_crc, head_csize, head_usize = (0, 0, 0) if defer else (crc, len(packed), len(data))
        out += struct.pack("<IHHHHHIIIHH", LOCAL_HEADER_SIG, 20, flags, method, DOS_TIME,
                           DOS_DATE, head_crc, head_csize, head_usize, len(raw_name), 0)
        out += raw_name
        spans[name] = (len(out), len(out) + len(packed))
        out += packed
        if defer:
            if descriptor_sig:
                out += struct.pack("<I", DATA_DESCRIPTOR_SIG)
            out += struct.pack("<III", crc, len(packed), len(data))
        central += struct.pack("<IHHHHHHIIIHHHHHII", CENTRAL_HEADER_SIG, 20, 20, flags, method,
                               DOS_TIME, DOS_DATE, crc, len(packed), len(data), len(raw_name), 0,
                               0, 0, 0, 0, offset)
        central += raw_name
    directory_offset = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", END_RECORD_SIG, 0, 0, len(entries), len(entries),
                       len(central), directory_offset, 0)
    return bytes(out), spans, directory_offset


def drawing_entries(pages, rng, with_picture):
    picture = "Pictures/garden.png" if with_picture else None
    parts = [("content.xml", content_xml(pages, picture), DEFLATED),
             ("styles.xml", STYLES_XML, DEFLATED),
             ("meta.xml", META_XML, DEFLATED)]
    if picture:
        parts.append((picture, png(8, 8, rng), STORED))
    names = [name for name, _, _ in parts]
    return ([("mimetype", MIMETYPE, STORED)] + parts
            + [("META-INF/manifest.xml", manifest_xml(names), DEFLATED)])


def damaged_copies(name, data, spans, directory_offset, rng):
    """Yields (file name, bytes) for each kind of damage a drawing meets."""
    for percent in (15, 50, 85):
        yield f"{name}_cut_{percent}.odg", data[: len(data) * percent // 100]
    junk = bytes(rng.randrange(256) for _ in range(1000))
    yield f"{name}_junk_before.odg", junk + data
    yield f"{name}_no_directory.odg", data[:directory_offset]
    start, end = spans["content.xml"]
    middle = (start + end) // 2
    flipped = bytearray(data)
    flipped[middle] ^= 1 << rng.randrange(8)
    yield f"{name}_flipped_bit.odg", bytes(flipped)
    zeroed = bytearray(data)
    zeroed[middle: min(end, middle + 64)] = bytes(min(end, middle + 64) - middle)
    yield f"{name}_zeroed_block.odg", bytes(zeroed)
    cut_inside = bytearray(data)
    del cut_inside[middle: middle + 200]
    yield f"{name}_chunk_cut_out.odg", bytes(cut_inside)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    rng = random.Random(1)
    drawings = {
        "one_page": (drawing_entries(1, rng, False), {}),
        "picture": (drawing_entries(3, rng, True), {}),
        "deferred": (drawing_entries(2, rng, True), {"deferred": True}),
        "deferred_no_sig": (drawing_entries(1, rng, False),
                            {"deferred": True, "descriptor_sig": False}),
    }
    count = 0
    for name, (entries, options) in drawings.items():
        data, spans, directory_offset = build_zip(entries, **options)
        (out / f"{name}.odg").write_bytes(data)
        count += 1
        for file_name, damaged in damaged_copies(name, data, spans, directory_offset, rng):
            (out / file_name).write_bytes(damaged)
            count += 1
    print(f"make_seeds: {count} seeds in {out}")


if __name__ == "__main__":
    main()
