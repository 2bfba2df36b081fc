#!/usr/bin/env python3
"""Writes the fuzzer's seeds that other tools make, into tests/fuzz/peers/: ZIP64 records and
fields (Python's zipfile with force_zip64, zip -fz), data descriptors (zipfile and zip writing
to a pipe; zipfile's with 64-bit sizes), and encrypted entries (zip -P, zip -0 -P, 7-Zip's ZipCrypto and
AES). The files are kept in the tree, so the build needs none of these tools; run this by hand
(it needs zip and 7z) only to make them again. 7-Zip's AES salt is random, so that file
differs from run to run; the others are the same each time.

Usage: make_peer_seeds.py [OUTDIR]
"""

import io
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

MTIME = time.mktime((2003, 9, 5, 14, 30, 46, 0, 0, -1))
TEXT = b" ".join([b"alpha", b"beta", b"gamma", b"zip", b"\xe6\x95\xb0\xe6\x8d\xae", b"\n"] * 40)


class Unseekable(io.RawIOBase):
    """A file object zipfile cannot seek in, so it writes data descriptors, as to a pipe."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def with_zipfile(path, method, force_zip64=False, stream=False):
    info = zipfile.ZipInfo("data/report.txt", date_time=(2003, 9, 5, 14, 30, 46))
    info.compress_type = method
    if stream:
        sink = Unseekable()
        with zipfile.ZipFile(sink, "w") as z:
            with z.open(info, "w", force_zip64=force_zip64) as f:
                f.write(TEXT)
        data = bytes(sink.data)
    else:
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, "w") as z:
            with z.open(info, "w", force_zip64=force_zip64) as f:
                f.write(TEXT)
        data = buf.getvalue()
    with open(path, "wb") as f:
        f.write(data)


def run(args, cwd, stdin=None, stdout=None):
    subprocess.run(args, cwd=cwd, check=True, stdin=stdin, stdout=stdout,
                   stderr=subprocess.DEVNULL)


def main(argv):
    outdir = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "peers")
    os.makedirs(outdir, exist_ok=True)
    out = lambda name: os.path.join(os.path.abspath(outdir), name + ".zg")
    with_zipfile(out("zipfile_zip64_deflated"), zipfile.ZIP_DEFLATED, force_zip64=True)
    with_zipfile(out("zipfile_zip64_stored"), zipfile.ZIP_STORED, force_zip64=True)
    with_zipfile(out("zipfile_data_descriptor"), zipfile.ZIP_DEFLATED, stream=True)
    with_zipfile(out("zipfile_zip64_data_descriptor"), zipfile.ZIP_DEFLATED, force_zip64=True,
                 stream=True)
    with tempfile.TemporaryDirectory(prefix="orlemo-peer-seeds-") as work:
        src = os.path.join(work, "report.txt")
        with open(src, "wb") as f:
            f.write(TEXT)
        os.utime(src, (MTIME, MTIME))
        if shutil.which("zip"):
            run(["zip", "-q", "-X", "-9", "-fz", out("zip_fz_zip64"), "report.txt"], work)
            run(["zip", "-q", "-X", "-P", "secret", out("zip_encrypted"), "report.txt"], work)
            run(["zip", "-q", "-X", "-0", "-P", "secret", out("zip_stored_encrypted"),
                 "report.txt"], work)
            # zip reading stdin, writing to a pipe: a data descriptor. With -fz, zip 3.0 writes
            # a ZIP64 archive whose records disagree (unzip and zipfile refuse it): a damaged
            # seed from the wild.
            for name, extra in (("zip_pipe_data_descriptor", ["-fz-"]),
                                ("zip_pipe_fz_inconsistent", ["-fz"])):
                with open(src, "rb") as fin:
                    p = subprocess.Popen(["zip", "-q", "-X", "-9"] + extra + ["-", "-"],
                                         cwd=work, stdin=fin, stdout=subprocess.PIPE)
                    data = p.stdout.read()
                    p.wait()
                with open(out(name), "wb") as f:
                    f.write(data)
        if shutil.which("7z"):
            for name, args in (("7z_deflate", []),
                               ("7z_zipcrypto", ["-psecret", "-mem=ZipCrypto"]),
                               ("7z_aes256", ["-psecret", "-mem=AES256"])):
                target = out(name)
                if os.path.exists(target):
                    os.remove(target)
                run(["7z", "a", "-tzip", "-bso0", "-bsp0"] + args + [target, "report.txt"], work)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
