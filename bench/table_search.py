#!/usr/bin/env python3
"""Searches for the lost code tables of a deflate block whose header was wiped.

    python3 bench/table_search.py [--corpus DIR] [--files NAME...] [--budget N]
                                  [--prior loo|own|true] [--perturb K] [--window true|model]
                                  [--cuts F...] [--seed S] [--json OUT]

LibreOffice writes a small content.xml as one dynamic-Huffman block (zlib level 6). When the
first bytes of the file are wiped, that block's header goes, and with it the code lengths that
every surviving bit needs.  This prototype asks how far a search gets back:

  * the surviving bits: by default those after the wipe of damaged/first_block_lost__NAME.odg
    (the first 4096 bytes); with --cuts the block of originals/NAME.odg is cut at those
    fractions of its length instead (own variants: the same kind of damage at other places);
  * oracle parts, taken from the original and named in the output: the bit where the first
    whole symbol after the cut starts, how many output bytes came before it, and the lost text
    itself with --window true.  --window model puts the producer's fixed preamble (XML
    declaration, namespaces, the empty scripts element) at the start of the lost text and
    filler for the rest;
  * a starting table: --prior true takes the real lengths (with --perturb K random moves,
    to measure from how far the search finds its way back); own builds zlib's lengths from the
    symbol counts of the window text (compressed here by zlib at level 6) plus the surviving
    part's expected count spread like the file's intact XML parts; loo spreads it like the
    other originals' content.xml instead (leave one out: a model of the producer's drawings);
  * a score for a table: the surviving bits are decoded to their end (after a bit that is no
    code, an early end of block or a copy from before the window, the decode counts an error
    and goes on at the next bit); an end of block in the last byte earns 2048, each error
    costs 512, each copy the text goes on matching after its end and each literal that starts
    four bytes seen in the last 4 KiB (neither of which zlib writes) cost 32, and the literals
    earn 100 times their mean 8 + log2 p under a byte 5-gram model of the producer's XML (the
    file's intact parts, the window, and with --prior loo the other originals' content.xml);
  * the search: hill climbing from the starting table under a budget of decodes, with moves
    that keep the code complete: swap two symbols' lengths (a present and an absent symbol
    included), split a leaf into two one bit longer, merge two leaves of one length.

For each case it prints the lengths still wrong (literal/length and distance), the fraction of
surviving output bytes right, the text words of the original's tail that came back, whether
window plus output gives the entry's CRC-32, the decodes spent and the time.  Standard library
only; a decode takes about 5 ms.
"""
import argparse
import json
import math
import random
import re
import struct
import sys
import time
import zipfile
import zlib
from collections import Counter, defaultdict
from pathlib import Path

LBASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99,
         115, 131, 163, 195, 227, 258]
LEXT = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [0]
DBASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025,
         1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577]
DEXT = [0, 0, 0, 0] + [k // 2 for k in range(2, 28)]
CLORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]
FILLER = 0x01
NAMES = ["small_shapes", "svg_drawing", "pictures", "multipage", "large"]


# ---------------------------------------------------------------- code tables
def zlib_lengths(freq, max_length=15):
    """Code lengths exactly as zlib's build_tree and gen_bitlen make them from the counts."""
    elems = len(freq)
    f = list(freq) + [0] * (elems + 1)
    size = 2 * elems + 1
    depth = [0] * size
    dad = [0] * size
    ln = [0] * size
    heap = [0] * (size + 1)
    heap_len, heap_max, max_code = 0, size, -1
    for n in range(elems):
        if f[n]:
            heap_len += 1
            heap[heap_len] = n
            max_code = n
    while heap_len < 2:
        if max_code < 2:
            max_code += 1
            node = max_code
        else:
            node = 0
        heap_len += 1
        heap[heap_len] = node
        f[node] = 1

    def smaller(a, b):
        return f[a] < f[b] or (f[a] == f[b] and depth[a] <= depth[b])

    def down(k):
        v = heap[k]
        j = k << 1
        while j <= heap_len:
            if j < heap_len and smaller(heap[j + 1], heap[j]):
                j += 1
            if smaller(v, heap[j]):
                break
            heap[k] = heap[j]
            k = j
            j <<= 1
        heap[k] = v

    for n in range(heap_len // 2, 0, -1):
        down(n)
    node = elems
    while True:
        n = heap[1]
        heap[1] = heap[heap_len]
        heap_len -= 1
        down(1)
        m = heap[1]
        heap_max -= 1
        heap[heap_max] = n
        heap_max -= 1
        heap[heap_max] = m
        f[node] = f[n] + f[m]
        depth[node] = max(depth[n], depth[m]) + 1
        dad[n] = dad[m] = node
        heap[1] = node
        node += 1
        down(1)
        if heap_len < 2:
            break
    heap_max -= 1
    heap[heap_max] = heap[1]
    bl_count = [0] * 16
    ln[heap[heap_max]] = 0
    overflow = 0
    for h in range(heap_max + 1, size):
        n = heap[h]
        bits = ln[dad[n]] + 1
        if bits > max_length:
            bits = max_length
            overflow += 1
        ln[n] = bits
        if n <= max_code:
            bl_count[bits] += 1
    if overflow:
        while overflow > 0:
            bits = max_length - 1
            while bl_count[bits] == 0:
                bits -= 1
            bl_count[bits] -= 1
            bl_count[bits + 1] += 2
            bl_count[max_length] -= 1
            overflow -= 2
        h = size
        for bits in range(max_length, 0, -1):
            n = bl_count[bits]
            while n:
                h -= 1
                m = heap[h]
                if m > max_code:
                    continue
                ln[m] = bits
                n -= 1
    return [ln[i] if f[i] else 0 for i in range(elems)]


def complete(lengths):
    return sum(1 << (15 - l) for l in lengths if l) == 1 << 15


def make_table(lengths):
    """A lookup over the longest code's bits: sym << 4 | length, or -1 for bits that are no code."""
    mx = max(lengths)
    bl = [0] * 16
    for l in lengths:
        if l:
            bl[l] += 1
    nxt = [0] * 16
    code = 0
    for b in range(1, 16):
        code = (code + bl[b - 1]) << 1
        nxt[b] = code
    tab = [-1] * (1 << mx)
    for s, l in enumerate(lengths):
        if not l:
            continue
        c = nxt[l]
        nxt[l] += 1
        r = int(format(c, "0%db" % l)[::-1], 2)
        for k in range(r, 1 << mx, 1 << l):
            tab[k] = (s << 4) | l
    return tab, mx


# ---------------------------------------------------------------- bits and decoding
class Bits:
    """The next 16 bits at every bit position of data (deflate order: low bit first)."""

    def __init__(self, data):
        big = int.from_bytes(bytes(data) + b"\0\0\0", "little")
        self.nbits = len(data) * 8
        self.win = [(big >> p) & 0xFFFF for p in range(self.nbits)] + [0] * 32


def read_block(bits, p):
    """Parses a whole block from bit p: (header dict, symbols [(bit, symbol, out_pos)])."""
    w = bits.win

    def get(n):
        nonlocal p
        v = w[p] & ((1 << n) - 1)
        p += n
        return v

    def sym(t):
        nonlocal p
        e = t[0][w[p] & ((1 << t[1]) - 1)]
        if e < 0:
            raise ValueError("no code")
        p += e & 15
        return e >> 4

    start = p
    final = get(1)
    btype = get(2)
    if btype != 2:
        raise ValueError("not a dynamic block")
    hlit, hdist, hclen = get(5) + 257, get(5) + 1, get(4) + 4
    cl = [0] * 19
    for i in range(hclen):
        cl[CLORDER[i]] = get(3)
    ct = make_table(cl)
    ls = []
    while len(ls) < hlit + hdist:
        s = sym(ct)
        if s < 16:
            ls.append(s)
        elif s == 16:
            ls += [ls[-1]] * (3 + get(2))
        elif s == 17:
            ls += [0] * (3 + get(3))
        else:
            ls += [0] * (11 + get(7))
    ll = ls[:hlit] + [0] * (286 - hlit)
    dl = ls[hlit:] + [0] * (30 - hdist)
    head = dict(start=start, codes=p, final=final, ll=ll, dl=dl)
    lt, dt = make_table(ll), make_table(dl)
    syms, out = [], 0
    while True:
        sp = p
        s = sym(lt)
        if s < 256:
            syms.append((sp, s, out))
            out += 1
            continue
        if s == 256:
            syms.append((sp, 256, out))
            break
        i = s - 257
        L = LBASE[i] + get(LEXT[i])
        d = sym(dt)
        D = DBASE[d] + get(DEXT[d])
        syms.append((sp, (s, d, L, D), out))
        out += L
    head["end"] = p
    return head, syms


def symbol_counts(syms):
    lf, df = Counter(), Counter()
    for _, s, _ in syms:
        if isinstance(s, int):
            lf[s] += 1
        else:
            lf[s[0]] += 1
            df[s[1]] += 1
    return lf, df


def zlib_symbols(text):
    """The symbols zlib level 6 makes of text (one or more blocks), as counts."""
    c = zlib.compressobj(6, zlib.DEFLATED, -15, 8)
    data = c.compress(text) + c.flush()
    bits = Bits(data)
    p, lf, df = 0, Counter(), Counter()
    while True:
        if bits.win[p] & 6 != 4:  # a fixed or stored block: not worth following
            break
        head, syms = read_block(bits, p)
        a, b = symbol_counts(syms)
        lf.update(a)
        df.update(b)
        p = head["end"]
        if head["final"]:
            break
    return lf, df


def decode_all(bits, start, end, ltab, dtab, window, limit):
    """Decodes bits [start, end) to the end whatever happens: returns (output after window,
    literal positions, copies (position, length, distance), errors, ended cleanly in the last
    byte). Positions count from the start of the window."""
    lt, lm = ltab
    dt, dm = dtab
    lmask, dmask = (1 << lm) - 1, (1 << dm) - 1
    w = bits.win
    out = bytearray(window)
    base = len(out)
    literals, copies = [], []
    p, errors, clean = start, 0, False
    while p < end and len(out) - base < limit:
        sp = p
        e = lt[w[p] & lmask]
        if e < 0:
            errors += 1
            p = sp + 1
            continue
        p += e & 15
        s = e >> 4
        if s < 256:
            literals.append(len(out))
            out.append(s)
            continue
        if s == 256:
            if end - p < 8:
                clean = True
                break
            errors += 1
            p = sp + 1
            continue
        i = s - 257
        if i > 28:
            errors += 1
            p = sp + 1
            continue
        L = LBASE[i] + (w[p] & ((1 << LEXT[i]) - 1))
        p += LEXT[i]
        e = dt[w[p] & dmask]
        if e < 0 or (e >> 4) > 29:
            errors += 1
            p = sp + 1
            continue
        p += e & 15
        d = e >> 4
        D = DBASE[d] + (w[p] & ((1 << DEXT[d]) - 1))
        p += DEXT[d]
        if D > len(out):
            errors += 1
            p = sp + 1
            continue
        copies.append((len(out), L, D))
        if D >= L:
            out += out[len(out) - D:len(out) - D + L]
        else:
            for _ in range(L):
                out.append(out[-D])
    return out, literals, copies, errors, clean


# ---------------------------------------------------------------- text model
class NGram:
    """Byte n-gram model with interpolated absolute discounting."""

    def __init__(self, texts, order=5):
        self.order = order
        counts = [defaultdict(Counter) for _ in range(order)]
        for t in texts:
            for i in range(len(t)):
                for k in range(min(order, i + 1)):
                    counts[k][bytes(t[i - k:i])][t[i]] += 1
        self.counts = counts
        self.totals = [{h: sum(c.values()) for h, c in level.items()} for level in counts]
        self.cache = {}

    def logp(self, hist, b):
        key = (hist, b)
        r = self.cache.get(key)
        if r is None:
            p = 1 / 256
            for k in range(min(self.order, len(hist) + 1)):
                h = hist[len(hist) - k:]
                c = self.counts[k].get(h)
                if not c:
                    break
                tot = self.totals[k][h]
                p = max(c.get(b, 0) - 0.75, 0) / tot + 0.75 * len(c) / tot * p
            r = self.cache[key] = math.log2(p)
        return r

    def gain(self, out, positions):
        """Sum over the bytes at positions of 8 + log2 p: what the model saves over 8 bits a
        byte; filler earns nothing."""
        o = self.order - 1
        g = 0.0
        for i in positions:
            if out[i] != FILLER:
                g += 8 + self.logp(bytes(out[max(0, i - o):i]), out[i])
        return g


# ---------------------------------------------------------------- the producer's fixed preamble
NAMESPACES = [
    ("anim", "urn:oasis:names:tc:opendocument:xmlns:animation:1.0"),
    ("smil", "urn:oasis:names:tc:opendocument:xmlns:smil-compatible:1.0"),
    ("presentation", "urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"),
    ("css3t", "http://www.w3.org/TR/css3-text/"),
    ("grddl", "http://www.w3.org/2003/g/data-view#"),
    ("xhtml", "http://www.w3.org/1999/xhtml"),
    ("xsi", "http://www.w3.org/2001/XMLSchema-instance"),
    ("xsd", "http://www.w3.org/2001/XMLSchema"),
    ("xforms", "http://www.w3.org/2002/xforms"),
    ("dom", "http://www.w3.org/2001/xml-events"),
    ("script", "urn:oasis:names:tc:opendocument:xmlns:script:1.0"),
    ("form", "urn:oasis:names:tc:opendocument:xmlns:form:1.0"),
    ("math", "http://www.w3.org/1998/Math/MathML"),
    ("office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"),
    ("ooo", "http://openoffice.org/2004/office"),
    ("fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"),
    ("ooow", "http://openoffice.org/2004/writer"),
    ("xlink", "http://www.w3.org/1999/xlink"),
    ("drawooo", "http://openoffice.org/2010/draw"),
    ("oooc", "http://openoffice.org/2004/calc"),
    ("dc", "http://purl.org/dc/elements/1.1/"),
    ("calcext", "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0"),
    ("style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"),
    ("text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"),
    ("of", "urn:oasis:names:tc:opendocument:xmlns:of:1.2"),
    ("tableooo", "http://openoffice.org/2009/table"),
    ("draw", "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"),
    ("dr3d", "urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0"),
    ("rpt", "http://openoffice.org/2005/report"),
    ("formx", "urn:openoffice:names:experimental:ooxml-odf-interop:xmlns:form:1.0"),
    ("svg", "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"),
    ("chart", "urn:oasis:names:tc:opendocument:xmlns:chart:1.0"),
    ("officeooo", "http://openoffice.org/2009/office"),
    ("table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"),
    ("meta", "urn:oasis:names:tc:opendocument:xmlns:meta:1.0"),
    ("loext", "urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0"),
    ("number", "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"),
    ("field", "urn:openoffice:names:experimental:ooo-ms-interop:xmlns:field:1.0"),
]


def preamble(intact_parts):
    """What every content.xml of a LibreOffice drawing starts with: the XML declaration, the
    root element with the producer's namespace declarations (its fixed list, in its order) and
    the empty scripts element. Only the version comes from the file's intact parts."""
    version = b"1.3"
    for part in intact_parts:
        m = re.search(rb'office:version="([0-9.]+)"', part)
        if m:
            version = m.group(1)
            break
    decl = " ".join('xmlns:%s="%s"' % ns for ns in NAMESPACES)
    return (b'<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content ' + decl.encode()
            + b' office:version="' + version + b'"><office:scripts/>')


# ---------------------------------------------------------------- search moves
def move(lengths, rng):
    """One random change that keeps the code complete (None when the draw does not apply)."""
    ll = list(lengths)
    present = [i for i, l in enumerate(ll) if l]
    absent = [i for i, l in enumerate(ll) if not l]
    t = rng.random()
    if t < 0.6:
        a = rng.choice(present)
        b = rng.choice(present + absent) if rng.random() < 0.8 else rng.choice(absent or present)
        if a == b or ll[a] == ll[b]:
            return None
        ll[a], ll[b] = ll[b], ll[a]
    elif t < 0.8:
        a = rng.choice(present)
        if ll[a] >= 15 or not absent:
            return None
        ll[a] += 1
        ll[rng.choice(absent)] = ll[a]
    else:
        a = rng.choice(present)
        same = [i for i in present if ll[i] == ll[a] and i != a]
        if not same or len(present) <= 2:
            return None
        ll[rng.choice(same)] = 0
        ll[a] -= 1
    if 256 < len(ll) and not ll[256]:
        return None
    return ll


# ---------------------------------------------------------------- one case
def words_of(xml):
    """The words of the text between tags (what a reader of the drawing sees)."""
    return [w for t in re.findall(rb">([^<>]+)<", xml) for w in re.findall(rb"[A-Za-z]+", t)]


def entry_data(raw, info):
    at = info.header_offset
    return at + 30 + len(info.filename.encode())  # the producer writes no local extra field


class Case:
    def __init__(self, name, original, damaged_raw, cut_byte, args, others):
        z = zipfile.ZipFile(original)
        info = z.getinfo("content.xml")
        raw = open(original, "rb").read()
        ds = entry_data(raw, info)
        self.xml = z.read("content.xml")
        self.crc = info.CRC
        data_orig = raw[ds:ds + info.compress_size]
        head, syms = read_block(Bits(data_orig), 0)
        assert head["final"] and head["end"] <= len(data_orig) * 8
        self.true_ll, self.true_dl = head["ll"], head["dl"]
        self.name = name
        # What the account rests on: zlib at level 6 wrote this block, and its lengths follow
        # from the block's symbol counts by zlib's own builder.
        c = zlib.compressobj(6, zlib.DEFLATED, -15, 8)
        lf, df = symbol_counts(syms)
        self.facts = dict(
            level6=c.compress(self.xml) + c.flush() == data_orig,
            builder=zlib_lengths([lf[i] for i in range(286)]) == head["ll"]
            and zlib_lengths([df[i] for i in range(30)]) == head["dl"],
            header_bits=head["codes"], symbols=len(syms))
        # The surviving bits: the damaged file's own bytes (the wipe leaves zeros before them).
        data = damaged_raw[ds:ds + info.compress_size]
        self.bits = Bits(data)
        cut_bit = max(0, (cut_byte - ds) * 8)
        first = next(s for s in syms if s[0] >= cut_bit)
        self.start, self.lost_out = first[0], first[2]  # oracle: symbol start and output before it
        self.end = len(data) * 8
        self.tail_symbols = len([s for s in syms if s[0] >= cut_bit])
        self.tail = self.xml[self.lost_out:]
        parts = [z.read(n) for n in ("settings.xml", "meta.xml")]
        if cut_byte <= z.getinfo("styles.xml").header_offset:
            parts.append(z.read("styles.xml"))
        if args.window == "true":
            self.window = self.xml[:self.lost_out]
        else:
            pre = preamble(parts)[: self.lost_out]
            self.window = pre + bytes([FILLER]) * (self.lost_out - len(pre))
        train = parts + [self.window]
        if args.prior == "loo":
            train += others
        self.lm = NGram(train)
        self.parts, self.others = parts, others
        self.tail_words = Counter(words_of(self.tail))

    def prior(self, args, rng):
        if args.prior == "true":
            ll, dl = list(self.true_ll), list(self.true_dl)
            for _ in range(args.perturb):
                if rng.random() < 0.75:
                    ll = move(ll, rng) or ll
                else:
                    dl = move(dl, rng) or dl
            return ll, dl
        hl, hd = zlib_symbols(self.window.replace(bytes([FILLER]), b""))
        model = self.others if args.prior == "loo" else self.parts
        ml, md = Counter(), Counter()
        for t in model:
            a, b = zlib_symbols(t)
            ml.update(a)
            md.update(b)
        scale = self.tail_symbols / max(1, sum(ml.values()) - ml[256])
        lf = [hl[i] + ml[i] * scale for i in range(286)]
        lf[256] = 1
        df = [hd[i] + md[i] * scale for i in range(30)]
        # zlib counts whole symbols; scaled counts are rounded up so that none falls to zero.
        return zlib_lengths([math.ceil(x) for x in lf]), zlib_lengths([math.ceil(x) for x in df])

    def score(self, ll, dl):
        out, literals, copies, errors, clean = decode_all(
            self.bits, self.start, self.end, make_table(ll), make_table(dl), self.window,
            len(self.tail) + 64)
        # Only literals carry text of their own; copied bytes follow from the parse. What zlib
        # at level 6 never writes costs as an error would: a copy that the text goes on
        # matching after its end (its matcher takes the longest), and a literal where the next
        # four bytes repeat text at most 4 KiB back (its matcher finds those).
        bad = 0
        for at, L, D in copies:
            if L < 258 and at + L < len(out) and out[at + L] == out[at + L - D]:
                bad += 1
        seen = {}
        lit = set(literals)
        for i in range(max(0, len(self.window) - 4096), len(out) - 3):
            key = bytes(out[i:i + 4])
            if i in lit and FILLER not in key:
                j = seen.get(key)
                if j is not None and i - j <= 4096:
                    bad += 1
            seen[key] = i
        n = len(self.window)
        # The parse comes first: an end of block in the last byte and no error are what the
        # real table surely gives; the text model only ranks tables that parse alike.
        mean_gain = self.lm.gain(out, literals) / max(1, len(literals))
        score = 100 * mean_gain - 32 * bad - 512 * errors + (2048 if clean else 0)
        return score, out[n:], errors, clean

    def measure(self, ll, dl, out, errors, clean):
        right = sum(1 for a, b in zip(out, self.tail) if a == b)
        got = Counter(re.findall(rb"[A-Za-z]+", bytes(out)))
        words = sum(min(n, got[w]) for w, n in self.tail_words.items())
        pad = lambda a, n: list(a) + [0] * (n - len(a))
        return dict(
            wrong_lit=sum(1 for a, b in zip(pad(ll, 286), self.true_ll) if a != b),
            wrong_dist=sum(1 for a, b in zip(pad(dl, 30), self.true_dl) if a != b),
            bytes_right=round(right / max(1, len(self.tail)), 4),
            words=round(words / max(1, sum(self.tail_words.values())), 4),
            crc=zlib.crc32(self.window + bytes(out)) == self.crc,
            errors=errors, clean_end=clean)


def search(case, args, rng):
    t0 = time.time()
    ll, dl = case.prior(args, rng)
    best, out, errors, clean = case.score(ll, dl)
    start = case.measure(ll, dl, out, errors, clean)
    decodes = 1
    while decodes < args.budget:
        if rng.random() < 0.75:
            nl, nd = move(ll, rng), dl
        else:
            nl, nd = ll, move(dl, rng)
        if nl is None or nd is None:
            continue
        decodes += 1
        s, o, e, c = case.score(nl, nd)
        if s > best:
            best, ll, dl, out, errors, clean = s, nl, nd, o, e, c
            if c and e == 0 and zlib.crc32(case.window + bytes(out)) == case.crc:
                break
    end = case.measure(ll, dl, out, errors, clean)
    # Above the real table's own score, the search found a wrong table the score prefers: the
    # score, not the budget, then stands between the search and the text.
    truth = case.score(case.true_ll, case.true_dl)[0]
    return dict(file=case.name, facts=case.facts, start=start, end=end, decodes=decodes,
                score=round(best), true_score=round(truth),
                seconds=round(time.time() - t0, 1), tail_bytes=len(case.tail),
                tail_symbols=case.tail_symbols)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--corpus", default="/work/corpus-ready")
    ap.add_argument("--files", nargs="*", default=NAMES)
    ap.add_argument("--budget", type=int, default=2000)
    ap.add_argument("--prior", choices=["loo", "own", "true"], default="loo")
    ap.add_argument("--perturb", type=int, default=0)
    ap.add_argument("--window", choices=["true", "model"], default="model")
    ap.add_argument("--cuts", type=float, nargs="*")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--json")
    args = ap.parse_args()
    corpus = Path(args.corpus)
    rows = []
    for name in args.files:
        original = corpus / "originals" / (name + ".odg")
        others = [zipfile.ZipFile(corpus / "originals" / (o + ".odg")).read("content.xml")
                  for o in NAMES + ["many_shapes"] if o != name]
        raw = open(original, "rb").read()
        info = zipfile.ZipFile(original).getinfo("content.xml")
        ds = entry_data(raw, info)
        if args.cuts:
            cuts = [ds + int(info.compress_size * f) for f in args.cuts]
            damaged = [raw[:c].translate(bytes(256)) + raw[c:] for c in cuts]
        else:
            cuts = [4096]
            damaged = [open(corpus / "damaged" / ("first_block_lost__%s.odg" % name), "rb").read()]
        for cut, dam in zip(cuts, damaged):
            case = Case(name, original, dam, cut, args, others)
            r = search(case, args, random.Random(args.seed))
            r["cut_byte"] = cut
            rows.append(r)
            print(json.dumps(r), flush=True)
    if args.json:
        Path(args.json).write_text(json.dumps(dict(args=vars(args), rows=rows), indent=1))


if __name__ == "__main__":
    sys.exit(main())
