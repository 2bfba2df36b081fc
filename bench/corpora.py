"""The benchmarks' corpora, written once into a folder and reused.

text(dir, size)    bench/gen-corpus.py's deterministic mix of text and binary ("corpus-SIZE.bin");
                   a smaller one is a prefix of a larger one
real_files(dir)    the first 128 MiB of a tar of this machine's /usr/share/doc and shared
                   libraries, in name order ("real-128M.tar"): documents and programs as a user
                   keeps them
random_bytes(dir)  64 MiB from a seeded generator ("random-64M.bin"): already compressed media
"""

import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REAL_SIZE = 128 << 20
RANDOM_SIZE = 64 << 20


def _write_once(path, write):
    if os.path.exists(path) and os.path.getsize(path) > 0:
        return path
    print("writing %s" % path, file=sys.stderr, flush=True)
    tmp = path + ".tmp"
    write(tmp)
    os.replace(tmp, path)
    return path


def text(folder, size):
    path = os.path.join(folder, "corpus-%s.bin" % size)
    return _write_once(path, lambda tmp: subprocess.run(
        [sys.executable, os.path.join(HERE, "gen-corpus.py"), size, tmp], check=True))


def real_files(folder):
    def write(tmp):
        tar = subprocess.Popen(
            ["tar", "--sort=name", "--mtime=@0", "--owner=0", "--group=0", "--numeric-owner",
             "-cf", "-", "/usr/share/doc", "/usr/lib/x86_64-linux-gnu"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        left = REAL_SIZE
        with open(tmp, "wb") as f:
            while left > 0:
                chunk = tar.stdout.read(min(left, 1 << 20))
                if not chunk:
                    break
                f.write(chunk)
                left -= len(chunk)
        tar.kill()
        tar.wait()
    return _write_once(os.path.join(folder, "real-128M.tar"), write)


def random_bytes(folder):
    def write(tmp):
        rng = random.Random(0x0A1E3A1)
        with open(tmp, "wb") as f:
            for _ in range(RANDOM_SIZE >> 20):
                f.write(rng.randbytes(1 << 20))
    return _write_once(os.path.join(folder, "random-64M.bin"), write)
