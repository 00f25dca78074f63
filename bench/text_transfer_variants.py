#!/usr/bin/env python3
"""Makes text-mode transfer variants of sound drawings, in the layout run_bench.py reads
(CLASS__NAME.odg with a sidecar CLASS__NAME.odg.json), so that other converters than the
corpus's naive one can be measured:

  crlf_unix2dos   every LF not already after a CR became CR LF; an existing CR LF stays, so
                  each CR LF of the result is ambiguous
  lf_reverse      every CR LF became LF (the transfer the other way); a PNG signature loses
                  its CR

    bench/text_transfer_variants.py OUTDIR ORIGINAL.odg...

then, from the corpus folder:

    python3 run_bench.py --tool '.../tarvel-draw -o {outdir} {input}' --name x --damaged OUTDIR \\
        --classes crlf_unix2dos lf_reverse --out /tmp/x.json --jobs 1
"""
import hashlib
import json
import re
import sys
from pathlib import Path


def unix2dos(data):
    return re.sub(rb"(?<!\r)\n", b"\r\n", data)


def reverse(data):
    return data.replace(b"\r\n", b"\n")


VARIANTS = {"crlf_unix2dos": unix2dos, "lf_reverse": reverse}


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for original in map(Path, sys.argv[2:]):
        data = original.read_bytes()
        for name, transform in VARIANTS.items():
            damaged = transform(data)
            target = out / f"{name}__{original.name}"
            target.write_bytes(damaged)
            side = {
                "class": name,
                "original": original.name,
                "original_sha256": hashlib.sha256(data).hexdigest(),
                "original_size": len(data),
                "size": len(damaged),
                "sha256": hashlib.sha256(damaged).hexdigest(),
                "crlf_in_original": data.count(b"\r\n"),
            }
            Path(str(target) + ".json").write_text(json.dumps(side, indent=1) + "\n")
            print(f"{target.name}: {len(data)} -> {len(damaged)} bytes, "
                  f"{side['crlf_in_original']} CR LF in the original")
    return 0


if __name__ == "__main__":
    sys.exit(main())
