"""The benchmarks' corpora, written once into a folder and reused.

text(dir, size)    bench/gen-corpus.py's deterministic mix of text and binary ("corpus-SIZE.bin");
                   a smaller one is a prefix of a larger one
real_files(dir)    the first 128 MiB of a tar of this machine's /usr/share/doc and shared
                   libraries, in name order ("real-128M.tar"): documents and programs as a user
                   keeps them
random_bytes(dir)  64 MiB from a seeded generator ("random-64M.bin"): already compressed media

The size set (size_set(dir)) adds the kinds of file on which a split into blocks shows first:
text_tree(dir)     256 MiB of a tar of this machine's headers, documents, Perl and Python
                   libraries and man pages, in name order ("text-256M.tar")
include_tar(dir)   a whole tar of /usr/include ("include.tar")
words(dir)         100 MiB of seeded word text in lines, Zipf-weighted ("words-100M.txt")
zeros(dir, size)   SIZE bytes of zeros ("zeros-SIZE.bin"); 100 MiB and 512 KiB + 1
bin_tar(dir)       a whole tar of /usr/bin ("bin.tar")
log(dir)           128 MiB of a seeded service log ("log-128M.txt")
mixed_1g(dir)      1 GiB of a tar of /usr/lib and /usr/share in seeded shuffled order
                   ("mixed-1G.tar")

prefix(dir, path, size) the first SIZE bytes of a corpus ("NAME-SIZE" beside it): the 256 MiB
                   and 64 MiB mixed tars, a 64 MiB text tree
"""

import itertools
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


def _tar(tmp, paths, limit=None, names_from=None):
    """Writes a tar of paths (or of the names listed in the file names_from) into tmp, cut at
    limit bytes when given."""
    args = ["tar", "--mtime=@0", "--owner=0", "--group=0", "--numeric-owner", "-cf", "-"]
    if names_from is not None:
        args += ["--no-recursion", "-T", names_from]
    else:
        args = args[:1] + ["--sort=name"] + args[1:] + paths
    tar = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    left = limit if limit is not None else -1
    with open(tmp, "wb") as f:
        while left != 0:
            chunk = tar.stdout.read(1 << 20 if left < 0 else min(left, 1 << 20))
            if not chunk:
                break
            f.write(chunk)
            if left > 0:
                left -= len(chunk)
    tar.kill()
    tar.wait()


def text_tree(folder):
    paths = [p for p in ("/usr/include", "/usr/share/doc", "/usr/share/perl", "/usr/share/perl5",
                         "/usr/lib/python3", "/usr/lib/python3.11", "/usr/share/man")
             if os.path.isdir(p)]
    return _write_once(os.path.join(folder, "text-256M.tar"),
                       lambda tmp: _tar(tmp, paths, 256 << 20))


def include_tar(folder):
    return _write_once(os.path.join(folder, "include.tar"),
                       lambda tmp: _tar(tmp, ["/usr/include"]))


def bin_tar(folder):
    return _write_once(os.path.join(folder, "bin.tar"), lambda tmp: _tar(tmp, ["/usr/bin"]))


def words(folder):
    def write(tmp):
        rng = random.Random(0x0A1E3A2)
        syllables = ["ka", "lo", "mi", "ren", "to", "sa", "vel", "di", "an", "or", "pe", "qu",
                     "is", "tha", "mo", "ber", "ne", "ul", "cri", "sto", "fa", "gen", "li", "wa"]
        vocab = ["".join(rng.choice(syllables) for _ in range(rng.randint(1, 4)))
                 for _ in range(20000)]
        cum_weights = list(itertools.accumulate(1.0 / (i + 1) for i in range(len(vocab))))
        left = 100 << 20
        with open(tmp, "wb") as f:
            while left > 0:
                lines = []
                for _ in range(2000):
                    n = rng.randint(4, 18)
                    line = " ".join(rng.choices(vocab, cum_weights=cum_weights, k=n))
                    lines.append(line[:1].upper() + line[1:] + ".")
                chunk = ("\n".join(lines) + "\n").encode()[:left]
                f.write(chunk)
                left -= len(chunk)
    return _write_once(os.path.join(folder, "words-100M.txt"), write)


def zeros(folder, size):
    def write(tmp):
        with open(tmp, "wb") as f:
            f.truncate(size)
    return _write_once(os.path.join(folder, "zeros-%d.bin" % size), write)


def log(folder):
    def write(tmp):
        rng = random.Random(0x0A1E3A3)
        services = ["sshd", "nginx", "cron", "kernel", "systemd", "postgres", "dockerd"]
        levels = ["INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"]
        texts = ["accepted connection from %s port %d", "GET /api/v1/items/%d HTTP/1.1 %d",
                 "session opened for user u%d by uid %d", "checkpoint complete: wrote %d buffers in %d ms",
                 "retrying request %d after %d ms", "worker %d exited with status %d"]
        t = 1800000000.0
        left = 128 << 20
        with open(tmp, "wb") as f:
            while left > 0:
                lines = []
                for _ in range(4000):
                    t += rng.expovariate(50.0)
                    text = rng.choice(texts)
                    if text.startswith("accepted"):
                        text = text % ("10.%d.%d.%d" % (rng.randint(0, 255), rng.randint(0, 255),
                                                        rng.randint(1, 254)),
                                       rng.randint(1024, 65535))
                    else:
                        text = text % (rng.randint(1, 99999), rng.randint(0, 999))
                    lines.append("%.6f host%02d %s[%d]: %s %s" % (
                        t, rng.randint(1, 12), rng.choice(services), rng.randint(100, 40000),
                        rng.choice(levels), text))
                chunk = ("\n".join(lines) + "\n").encode()[:left]
                f.write(chunk)
                left -= len(chunk)
    return _write_once(os.path.join(folder, "log-128M.txt"), write)


def mixed_1g(folder):
    def write(tmp):
        names = []
        for top in ("/usr/lib", "/usr/share"):
            for root, dirs, files in os.walk(top):
                dirs.sort()
                for name in sorted(files):
                    path = os.path.join(root, name)
                    if os.path.isfile(path) and not os.path.islink(path):
                        names.append(path)
        random.Random(0x0A1E3A4).shuffle(names)
        listing = tmp + ".names"
        with open(listing, "w") as f:
            f.write("\n".join(names) + "\n")
        try:
            _tar(tmp, [], 1 << 30, names_from=listing)
        finally:
            os.remove(listing)
    return _write_once(os.path.join(folder, "mixed-1G.tar"), write)


def size_set(folder):
    """Every corpus of the size set, by name, in the order the benchmarks print them."""
    return {
        "text-like 64M": text(folder, "64M"),
        "mixed real files": real_files(folder),
        "random": random_bytes(folder),
        "text tree 256M": text_tree(folder),
        "include tar": include_tar(folder),
        "words 100M": words(folder),
        "zeros 100M": zeros(folder, 100 << 20),
        "zeros 512K+1": zeros(folder, (512 << 10) + 1),
        "bin tar": bin_tar(folder),
        "log 128M": log(folder),
        "mixed 1G": mixed_1g(folder),
    }


def prefix(folder, path, size):
    """The first size bytes of the corpus at path (a suffix such as "64M"), written once."""
    units = {"K": 10, "M": 20, "G": 30}
    n = int(size[:-1]) << units[size[-1]] if size[-1] in units else int(size)
    base, ext = os.path.splitext(os.path.basename(path))
    def write(tmp):
        with open(path, "rb") as src, open(tmp, "wb") as dst:
            left = n
            while left > 0:
                chunk = src.read(min(left, 1 << 20))
                if not chunk:
                    break
                dst.write(chunk)
                left -= len(chunk)
    return _write_once(os.path.join(folder, "%s-%s%s" % (base, size, ext)), write)


def kinds(folder, size="256M"):
    """The three kinds every timed benchmark runs on, by name: the text tree, the mixed tar and
    random bytes, each cut to size (random is 64 MiB at most)."""
    text = text_tree(folder)
    mixed = mixed_1g(folder)
    rand = random_bytes(folder)
    return {
        "text": text if size == "256M" else prefix(folder, text, size),
        "mixed": prefix(folder, mixed, size),
        "random": rand if size in ("256M", "64M") else prefix(folder, rand, size),
    }


def random_bytes(folder):
    def write(tmp):
        rng = random.Random(0x0A1E3A1)
        with open(tmp, "wb") as f:
            for _ in range(RANDOM_SIZE >> 20):
                f.write(rng.randbytes(1 << 20))
    return _write_once(os.path.join(folder, "random-64M.bin"), write)
