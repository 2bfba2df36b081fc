#!/usr/bin/env python3
"""Archives meet real ZIP tools: what our writer makes, the peers must accept; what the peers
make, our reader must give back byte for byte.

Usage: interop_test.py ZGTOOL [unittest arguments, e.g. a class name]

ZGTOOL is the zgtool program, which drives CZipWriter and CZipReader exactly as the compress and
decompress commands do. A peer that is not installed skips its tests with the reason; when
every test that ran was skipped, the exit status is 77 (CTest's SKIP_RETURN_CODE).
"""

import io
import os
import random
import shutil
import subprocess
import sys
import tempfile
import struct
import unittest
import zipfile
import zlib

ZGTOOL = None
UTF8_ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")

FLAG_DATA_DESCRIPTOR = 0x0008
FLAG_UTF8 = 0x0800


def need(tool):
    if shutil.which(tool) is None:
        raise unittest.SkipTest("%s is not installed (scripts/setup.sh test installs it)" % tool)


def run(args, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    kwargs.setdefault("env", UTF8_ENV)
    kwargs.setdefault("timeout", 120)
    return subprocess.run(args, **kwargs)


def dos_path(host):
    """The DOS form that zgtool gives a host path (Z: is "/")."""
    return "Z:" + os.path.abspath(host).replace("/", "\\")


def text_bytes(seed, size):
    rng = random.Random(seed)
    words = ["alpha", "beta", "gamma", "delta", "zip", "deflate", "报告", "数据", "0x1F"]
    out = []
    length = 0
    while length < size:
        w = rng.choice(words) + rng.choice((" ", " ", "\n", ", ")) + str(rng.randrange(100000))
        out.append(w)
        length += len(w.encode())
    return "".join(out).encode()[:size]


def mixed_bytes(seed, size):
    """Text with stretches of random bytes: compresses, but to more than several 16 KiB buffers."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += text_bytes(rng.randrange(1 << 30), 3000)
        out += rng.randbytes(2000)
    return bytes(out[:size])


class Zg:
    """zgtool, run on host paths."""

    @staticmethod
    def compress(src, archive, name=None, threads=None, announce=None):
        """announce: the size the writer is told instead of the source's (ZIP64 from 4 GiB)."""
        args = [ZGTOOL, "c", src, archive] + ([name] if name is not None else [])
        env = dict(UTF8_ENV)
        env.pop("ORLEMO_COMPRESS_THREADS", None)
        env.pop("ZGTOOL_ANNOUNCE", None)
        if threads is not None:
            env["ORLEMO_COMPRESS_THREADS"] = threads
        if announce is not None:
            env["ZGTOOL_ANNOUNCE"] = str(announce)
        return run(args, env=env)

    @staticmethod
    def extract(archive, out, timeout=120):
        return run([ZGTOOL, "x", archive, out], timeout=timeout)

    @staticmethod
    def name(archive):
        return run([ZGTOOL, "n", archive])


class TempDirCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="orlemo-interop-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def assert_ok(self, proc, what):
        self.assertEqual(proc.returncode, 0, "%s failed:\n%s%s" % (
            what, proc.stdout.decode(errors="replace"), proc.stderr.decode(errors="replace")))

    def extract_with_zgtool(self, archive):
        out = archive + ".out"
        self.assert_ok(Zg.extract(archive, out), "zgtool x %s" % archive)
        with open(out, "rb") as f:
            return f.read()


# What our writer is given: (case, source file name, contents). The stored name is the source's
# full DOS path, as the compress command stores it.
WRITER_CASES = [
    ("empty", "empty.bin", b""),
    ("small", "small.txt", b"Hello, peers.\n"),
    ("multi_buffer", "mixed.dat", mixed_bytes(3, 150_000)),
    ("random_1mib", "random.bin", random.Random(1).randbytes(1 << 20)),
    ("cjk_name", "报告 数据.txt", text_bytes(5, 10_000)),
    ("name_outside_cp936", "한글-😀.txt", text_bytes(6, 5_000)),
    # The pool cuts the input into blocks of 512 KiB: several, a last one cut short, and
    # exactly four full ones.
    ("several_blocks", "blocks.dat", mixed_bytes(7, 3 * (1 << 20) + 12_345)),
    ("four_full_blocks", "four.txt", text_bytes(8, 2 << 20)),
    # A host name whose bytes are not UTF-8 (\udcXX: the byte XX, as os.fsencode makes it).
    ("name_not_utf8", "bad-\udcff\udcfe.txt", text_bytes(11, 4_000)),
]

# The writer's modes, chosen as the compress command chooses them (ORLEMO_COMPRESS_THREADS):
# the default pool of every core first, then one worker and the single zlib stream; then the
# same entries written with ZIP64 fields, as for a source the writer is told may reach 4 GiB.
SIX_GIB = 6 << 30
WRITER_MODES = [("", None, None), ("/one_worker", "1", None), ("/single_stream", "0", None),
                ("/zip64", None, SIX_GIB), ("/zip64_single_stream", "0", SIX_GIB)]


def pool_block_size(announced, threads):
    """The block the writer's pool takes for an entry of the announced length: the largest
    power of two from 1 to 4 MiB that leaves every worker two blocks, larger past 16,000."""
    block = 1 << 20
    while block * 2 <= announced // (2 * max(threads, 1)) and block < (4 << 20):
        block *= 2
    while -(-announced // block) > 16000 and block < (1 << 31):
        block *= 2
    return block


class WriterArchives(unittest.TestCase):
    """Every archive that our writer makes passes each peer's test."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="orlemo-interop-writer-")
        cls.archives = []
        for case, file_name, data in WRITER_CASES:
            src = os.path.join(cls.dir, file_name)
            with open(src, "wb") as f:
                f.write(data)
            for mode, threads, announce in WRITER_MODES:
                archive = os.path.join(cls.dir, case + mode.replace("/", ".") + ".zg")
                proc = Zg.compress(src, archive, threads=threads, announce=announce)
                if proc.returncode != 0:
                    raise AssertionError("zgtool c %s%s failed: %s"
                                         % (case, mode, proc.stderr.decode(errors="replace")))
                cls.archives.append((case + mode, archive, dos_path(src), data))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, True)

    def archive_of(self, case):
        return next(a for a in self.archives if a[0] == case)

    def test_the_multi_buffer_cases_span_several_output_buffers(self):
        # Guards the table: these cases are there to cross 16 KiB buffer boundaries.
        for case in ("multi_buffer", "random_1mib"):
            with zipfile.ZipFile(self.archive_of(case)[1]) as z:
                self.assertGreater(z.infolist()[0].compress_size, 3 * 16384, case)

    def test_unzip_t(self):
        need("unzip")
        for case, archive, _, _ in self.archives:
            with self.subTest(case):
                proc = run(["unzip", "-t", archive])
                self.assertEqual(proc.returncode, 0, proc.stdout.decode(errors="replace"))
                self.assertIn(b"No errors detected", proc.stdout)

    def test_unzip_p_gives_the_source(self):
        need("unzip")
        for case, archive, _, data in self.archives:
            with self.subTest(case):
                proc = run(["unzip", "-p", archive])
                self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))
                self.assertEqual(proc.stdout, data)

    def test_python_zipfile_testzip_and_read(self):
        for case, archive, _, data in self.archives:
            with self.subTest(case), zipfile.ZipFile(archive) as z:
                self.assertIsNone(z.testzip())
                infos = z.infolist()
                self.assertEqual(len(infos), 1)
                self.assertEqual(infos[0].compress_type, zipfile.ZIP_DEFLATED)
                self.assertEqual(infos[0].file_size, len(data))
                self.assertEqual(z.read(infos[0]), data)

    def test_7z_t(self):
        need("7z")
        for case, archive, _, _ in self.archives:
            with self.subTest(case):
                proc = run(["7z", "t", archive])
                self.assertEqual(proc.returncode, 0, proc.stdout.decode(errors="replace"))
                self.assertIn(b"Everything is Ok", proc.stdout)

    def test_bsdtar_tf_and_xOf(self):
        need("bsdtar")
        for case, archive, _, data in self.archives:
            with self.subTest(case):
                proc = run(["bsdtar", "-tf", archive])
                self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))
                self.assertEqual(len(proc.stdout.splitlines()), 1)
                proc = run(["bsdtar", "-xOf", archive])
                self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))
                self.assertEqual(proc.stdout, data)

    def test_cjk_name_is_cp936_for_python_zipfile(self):
        if sys.version_info < (3, 11):
            self.skipTest("zipfile's metadata_encoding needs Python 3.11")
        _, archive, name, _ = self.archive_of("cjk_name")
        with zipfile.ZipFile(archive, metadata_encoding="cp936") as z:
            info = z.infolist()[0]
            self.assertEqual(info.flag_bits & FLAG_UTF8, 0)
            self.assertEqual(info.filename, name)
        with zipfile.ZipFile(archive) as z:
            self.assertEqual(z.infolist()[0].orig_filename.encode("cp437"), name.encode("cp936"))

    def test_cjk_name_with_unzip_O_cp936(self):
        need("unzip")
        _, archive, name, data = self.archive_of("cjk_name")
        probe = run(["unzip", "-O", "cp936", "-l", archive])
        if b"Usage:" in probe.stdout + probe.stderr:
            self.skipTest("this unzip has no -O option (built without the iconv patch)")
        self.assertEqual(probe.returncode, 0, probe.stderr.decode(errors="replace"))
        # unzip turns the backslashes into folders and keeps the base name.
        self.assertIn(os.path.basename(name.replace("\\", "/")).encode(), probe.stdout)
        out = os.path.join(self.dir, "unzip-O")
        proc = run(["unzip", "-O", "cp936", "-o", "-d", out, archive])
        self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))
        found = [os.path.join(d, f) for d, _, fs in os.walk(out) for f in fs]
        self.assertEqual([os.path.basename(p) for p in found], ["报告 数据.txt"])
        with open(found[0], "rb") as f:
            self.assertEqual(f.read(), data)

    def test_cjk_name_with_bsdtar_hdrcharset_cp936(self):
        need("bsdtar")
        _, archive, name, _ = self.archive_of("cjk_name")
        proc = run(["bsdtar", "--options", "hdrcharset=CP936", "-tf", archive])
        self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))
        # libarchive turns the DOS separators into "/".
        self.assertEqual(proc.stdout.decode().rstrip("\n"), name.replace("\\", "/"))

    def test_cjk_name_listed_in_utf8_through_the_unicode_path_field(self):
        _, archive, name, _ = self.archive_of("cjk_name")
        base = "报告 数据.txt"
        with zipfile.ZipFile(archive) as z:
            info = z.infolist()[0]
            self.assertEqual(info.flag_bits & FLAG_UTF8, 0, "legacy readers keep code page 936")
        listings = [("unzip", ["unzip", "-l", archive]), ("7z", ["7z", "l", archive]),
                    ("bsdtar", ["bsdtar", "-tf", archive])]
        ran = 0
        for tool, args in listings:
            if shutil.which(tool) is None:
                continue
            ran += 1
            with self.subTest(tool):
                proc = run(args)
                self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))
                self.assertIn(base.encode(), proc.stdout, proc.stdout.decode(errors="replace"))
                if tool == "bsdtar":
                    self.assertEqual(proc.stdout.decode().rstrip("\n"), name.replace("\\", "/"))
        if ran == 0:
            self.skipTest("none of unzip, 7z, bsdtar is installed")

    def test_name_not_utf8_is_stored_as_it_is_without_bit_11(self):
        _, archive, name, data = self.archive_of("name_not_utf8")
        stored = os.fsencode(name)
        with zipfile.ZipFile(archive) as z:
            info = z.infolist()[0]
            self.assertEqual(info.flag_bits & FLAG_UTF8, 0)
            self.assertEqual(info.orig_filename.encode("cp437"), stored)
            self.assertEqual(z.read(info), data)
        out = archive + ".out"
        proc = Zg.extract(archive, out)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))
        with open(out, "rb") as f:
            self.assertEqual(f.read(), data)

    def test_name_outside_cp936_reads_back_through_bit_11(self):
        _, archive, name, data = self.archive_of("name_outside_cp936")
        with zipfile.ZipFile(archive) as z:
            info = z.infolist()[0]
            self.assertTrue(info.flag_bits & FLAG_UTF8)
            self.assertEqual(info.filename, name)
            self.assertEqual(z.read(info), data)

    def test_zip64_modes_carry_zip64(self):
        # Guards the table: the announced size gives ZIP64 fields (version needed 45).
        for case, archive, _, _ in self.archives:
            with self.subTest(case), open(archive, "rb") as f:
                self.assertEqual(struct.unpack_from("<H", f.read(30), 4)[0],
                                 45 if "/zip64" in case else 20)

    def test_the_pools_archives_of_several_blocks_carry_the_block_index(self):
        # Guards the table: the peers above read archives with the index (0x7a67, central
        # directory only); the single stream and one-block entries have none.
        def field_ids(extra):
            ids, at = [], 0
            while at + 4 <= len(extra):
                field_id, size = struct.unpack_from("<HH", extra, at)
                ids.append(field_id)
                at += 4 + size
            return ids

        for case, archive, _, data in self.archives:
            with self.subTest(case):
                with zipfile.ZipFile(archive) as z:
                    central = field_ids(z.infolist()[0].extra)
                with open(archive, "rb") as f:
                    local = f.read(30)
                    name_len, extra_len = struct.unpack_from("<HH", local, 26)
                    local_ids = field_ids(f.read(name_len + extra_len)[name_len:])
                announced = SIX_GIB if "/zip64" in case else len(data)
                threads = 1 if "/one_worker" in case else len(os.sched_getaffinity(0))
                pooled = ("single_stream" not in case
                          and len(data) > pool_block_size(announced, threads))
                self.assertEqual(0x7A67 in central, pooled, central)
                self.assertNotIn(0x7A67, local_ids)

    def test_name_outside_cp936_with_unzip_l(self):
        # unzip takes a name made by MS-DOS (version made by 0) as the host's code page even with
        # bit 11; the Unicode path field beside it makes it show the name as it is.
        need("unzip")
        _, archive, name, _ = self.archive_of("name_outside_cp936")
        proc = run(["unzip", "-l", archive])
        self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))
        self.assertIn("한글-😀.txt".encode(), proc.stdout, proc.stdout.decode(errors="replace"))

    def test_name_outside_cp936_with_bsdtar(self):
        need("bsdtar")
        _, archive, name, _ = self.archive_of("name_outside_cp936")
        proc = run(["bsdtar", "-tf", archive])
        self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))
        self.assertEqual(proc.stdout.decode().rstrip("\n"), name.replace("\\", "/"))


# What Python's zipfile writes for our reader: (case, name, contents).
PEER_CONTENTS = [
    ("empty", "empty", b""),
    ("one_byte", "one", b"x"),
    ("piece_multiple", "k.txt", text_bytes(7, 4 * 1024)),
    ("multi_buffer", "data/mixed.dat", mixed_bytes(8, 200_000)),
    ("random", "r.bin", random.Random(9).randbytes(300_000)),
    ("utf8_name", "目录/报告-😀.txt", text_bytes(10, 3_000)),
]


class _Unseekable(io.RawIOBase):
    """A write-only stream without seek, so that zipfile writes data descriptors."""

    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


class PythonZipfileArchives(TempDirCase):
    """Archives that Python's zipfile writes read back through our reader byte for byte."""

    def check(self, archive, name, data):
        self.assertEqual(self.extract_with_zgtool(archive), data)
        proc = Zg.name(archive)
        self.assert_ok(proc, "zgtool n")
        self.assertEqual(proc.stdout.decode(), name + "\n")

    def test_deflated_and_stored(self):
        for method, levels in ((zipfile.ZIP_DEFLATED, (1, 6, 9)), (zipfile.ZIP_STORED, (None,))):
            for level in levels:
                for case, name, data in PEER_CONTENTS:
                    with self.subTest(case, method=method, level=level):
                        archive = self.path("%s-%d-%s.zip" % (case, method, level))
                        with zipfile.ZipFile(archive, "w", method, compresslevel=level) as z:
                            z.writestr(name, data)
                        self.check(archive, name, data)

    def test_data_descriptor_from_an_unseekable_stream(self):
        for method in (zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED):
            for case, name, data in PEER_CONTENTS:
                with self.subTest(case, method=method):
                    archive = self.path("%s-%d-stream.zip" % (case, method))
                    with open(archive, "wb") as raw:
                        with zipfile.ZipFile(_Unseekable(raw), "w", method) as z:
                            with z.open(name, "w") as entry:
                                entry.write(data)
                    with zipfile.ZipFile(archive) as z:
                        self.assertTrue(z.infolist()[0].flag_bits & FLAG_DATA_DESCRIPTOR)
                    self.check(archive, name, data)

    def test_first_of_several_entries(self):
        archive = self.path("several.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("first.txt", b"first entry\n")
            z.writestr("second.txt", b"second entry\n")
        self.check(archive, "first.txt", b"first entry\n")


class InfoZipArchives(TempDirCase):
    """Archives that Info-ZIP's zip -9 writes read back through our reader byte for byte."""

    def setUp(self):
        need("zip")
        super().setUp()

    def test_zip_9_with_its_extra_fields(self):
        for case, _, data in PEER_CONTENTS:
            with self.subTest(case):
                src = self.path(case + ".src")
                with open(src, "wb") as f:
                    f.write(data)
                archive = self.path(case + ".zip")
                proc = run(["zip", "-9", "-q", archive, case + ".src"], cwd=self.dir)
                self.assert_ok(proc, "zip -9")
                with zipfile.ZipFile(archive) as z:
                    # zip stores a time stamp and owner extra field, longer locally than centrally.
                    self.assertGreater(len(z.infolist()[0].extra), 0)
                self.assertEqual(self.extract_with_zgtool(archive), data)

    def test_utf8_name_without_bit_11_offers_the_utf8_name(self):
        # In a UTF-8 locale zip stores the name's UTF-8 bytes without bit 11 (and, where its
        # build adds one, the same name in a Unicode path extra field); read as code page 936
        # the name would be mojibake.
        for file_name in ("报告.txt", "目录-数据 2.txt"):
            with self.subTest(file_name):
                src = self.path(file_name)
                with open(src, "wb") as f:
                    f.write(b"named\n")
                archive = self.path("utf8-name.zip")
                if os.path.exists(archive):
                    os.remove(archive)
                self.assert_ok(run(["zip", "-9", "-q", archive, file_name], cwd=self.dir), "zip")
                with zipfile.ZipFile(archive) as z:
                    info = z.infolist()[0]
                    self.assertEqual(info.flag_bits & FLAG_UTF8, 0)
                    self.assertEqual(info.create_system, 3, "made on Unix")
                    self.assertEqual(info.orig_filename.encode("cp437"), file_name.encode())
                proc = Zg.name(archive)
                self.assert_ok(proc, "zgtool n")
                self.assertEqual(proc.stdout.decode(), file_name + "\n")
                self.assertEqual(self.extract_with_zgtool(archive), b"named\n")

    def test_first_entry_a_folder_is_refused(self):
        os.makedirs(self.path("dir"))
        with open(self.path("dir/a.txt"), "wb") as f:
            f.write(b"inside\n")
        archive = self.path("folder.zip")
        self.assert_ok(run(["zip", "-r", "-q", archive, "dir"], cwd=self.dir), "zip -r")
        with zipfile.ZipFile(archive) as z:
            self.assertEqual(z.infolist()[0].filename, "dir/")
        out = self.path("folder.out")
        proc = Zg.extract(archive, out)
        stderr = proc.stderr.decode(errors="replace")
        self.assertEqual(proc.returncode, 1, stderr)
        self.assertIn("压缩文件中的第一项是文件夹", stderr)
        self.assertFalse(os.path.exists(out), "refused before the output was made")

    def test_zip_9_from_stdin_into_a_pipe_writes_a_data_descriptor(self):
        for case, _, data in PEER_CONTENTS:
            with self.subTest(case):
                # With "-fz-" and stdout a pipe, zip cannot seek back and writes the sizes in a
                # data descriptor behind the data (flag bit 3).
                proc = run(["zip", "-9", "-q", "-fz-", "-", "-"], input=data)
                self.assert_ok(proc, "zip -9 -fz- - -")
                archive = self.path(case + "-pipe.zip")
                with open(archive, "wb") as f:
                    f.write(proc.stdout)
                with zipfile.ZipFile(archive) as z:
                    self.assertTrue(z.infolist()[0].flag_bits & FLAG_DATA_DESCRIPTOR)
                self.assertEqual(self.extract_with_zgtool(archive), data)
                self.assertEqual(Zg.name(archive).stdout, b"-\n")

    def test_zip_9_from_stdin_into_a_file_reads_back(self):
        # Into a regular file, zip writes a Zip64 local header (sizes 0xFFFFFFFF and a Zip64
        # extra field with both sizes, flag bit 3 clear) beside a plain central header.
        for case, _, data in PEER_CONTENTS:
            with self.subTest(case):
                archive = self.path(case + "-stdin.zip")
                proc = run(["zip", "-9", "-q", archive, "-"], input=data)
                self.assert_ok(proc, "zip -9 ARCHIVE -")
                with open(archive, "rb") as f:
                    self.assertEqual(struct.unpack_from("<I", f.read(30), 22)[0], 0xFFFFFFFF)
                self.assertEqual(self.extract_with_zgtool(archive), data)


def zip64_local(archive):
    """True when the first local header has version needed 45 and a ZIP64 extra field."""
    with open(archive, "rb") as f:
        head = f.read(30)
        version, name_len, extra_len = (struct.unpack_from("<H", head, 4)[0],
                                        *struct.unpack_from("<HH", head, 26))
        f.seek(30 + name_len)
        extra = f.read(extra_len)
    at = 0
    while at + 4 <= len(extra):
        tag, size = struct.unpack_from("<HH", extra, at)
        if tag == 1:
            return version >= 45
        at += 4 + size
    return False


class Zip64Archives(TempDirCase):
    """What the peers write with ZIP64 records and fields reads back byte for byte."""

    def check(self, archive, data):
        self.assertTrue(zip64_local(archive), "the peer wrote no ZIP64 local field")
        self.assertEqual(self.extract_with_zgtool(archive), data)

    def test_python_force_zip64_deflated_and_stored(self):
        for method in (zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED):
            for case, name, data in PEER_CONTENTS:
                with self.subTest(case, method=method):
                    archive = self.path("%s-%d-z64.zip" % (case, method))
                    with zipfile.ZipFile(archive, "w", method) as z:
                        with z.open(name, "w", force_zip64=True) as entry:
                            entry.write(data)
                    self.check(archive, data)

    def test_python_force_zip64_with_a_data_descriptor(self):
        for method in (zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED):
            for case, name, data in PEER_CONTENTS:
                with self.subTest(case, method=method):
                    archive = self.path("%s-%d-z64-stream.zip" % (case, method))
                    with open(archive, "wb") as raw:
                        with zipfile.ZipFile(_Unseekable(raw), "w", method) as z:
                            with z.open(name, "w", force_zip64=True) as entry:
                                entry.write(data)
                    with zipfile.ZipFile(archive) as z:
                        self.assertTrue(z.infolist()[0].flag_bits & FLAG_DATA_DESCRIPTOR)
                    self.check(archive, data)

    def test_zip_fz(self):
        need("zip")
        for case, _, data in PEER_CONTENTS:
            with self.subTest(case):
                src = self.path(case + ".src")
                with open(src, "wb") as f:
                    f.write(data)
                archive = self.path(case + "-fz.zip")
                self.assert_ok(run(["zip", "-9", "-q", "-fz", archive, case + ".src"],
                                   cwd=self.dir), "zip -fz")
                self.check(archive, data)

    def test_zip_from_stdin_to_a_pipe(self):
        # To a pipe zip can neither seek nor know the size: a ZIP64 local header and a 64-bit
        # data descriptor behind the data.
        need("zip")
        for case, _, data in PEER_CONTENTS:
            with self.subTest(case):
                proc = run(["zip", "-9", "-q", "-", "-"], input=data)
                self.assert_ok(proc, "zip - -")
                archive = self.path(case + "-pipe64.zip")
                with open(archive, "wb") as f:
                    f.write(proc.stdout)
                with zipfile.ZipFile(archive) as z:
                    self.assertTrue(z.infolist()[0].flag_bits & FLAG_DATA_DESCRIPTOR)
                self.check(archive, data)


class LargeArchives(TempDirCase):
    """Each peer's archive of a source past 4 GiB (4 GiB + 1 zeros, sparse) extracts through our
    reader with its CRC-32 and size checked. Several GiB each: CTest label "large"."""

    SIZE = (4 << 30) + 1

    def setUp(self):
        super().setUp()
        self.src = self.path("big.bin")
        with open(self.src, "wb") as f:
            f.truncate(self.SIZE)

    def check(self, archive):
        self.assertTrue(zip64_local(archive) or self.central_zip64(archive))
        # /dev/null takes the bytes; the reader checks their count and CRC-32 itself.
        self.assert_ok(Zg.extract(archive, "/dev/null", timeout=1800), "zgtool x " + archive)

    @staticmethod
    def central_zip64(archive):
        with zipfile.ZipFile(archive) as z:
            return z.infolist()[0].file_size == LargeArchives.SIZE

    def test_python_zipfile(self):
        archive = self.path("python.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
            z.write(self.src, "big.bin")
        self.check(archive)

    def test_zip(self):
        need("zip")
        archive = self.path("zip.zip")
        self.assert_ok(run(["zip", "-1", "-q", archive, "big.bin"], cwd=self.dir, timeout=1800),
                       "zip")
        self.check(archive)

    def test_zip_to_a_pipe(self):
        need("zip")
        archive = self.path("zip-pipe.zip")
        with open(self.src, "rb") as src, open(archive, "wb") as out:
            zip_proc = subprocess.Popen(["zip", "-1", "-q", "-", "-"], stdin=src,
                                        stdout=subprocess.PIPE, env=UTF8_ENV)
            shutil.copyfileobj(zip_proc.stdout, out, 1 << 20)
            self.assertEqual(zip_proc.wait(timeout=1800), 0)
        self.check(archive)

    def test_7z(self):
        need("7z")
        archive = self.path("7z.zip")
        self.assert_ok(run(["7z", "a", "-tzip", "-mx=1", archive, self.src], timeout=1800),
                       "7z a")
        self.check(archive)


ENCRYPTED_TEXT = "压缩文件已加密,无法解压!"


class EncryptedArchives(TempDirCase):
    """Encrypted archives of every peer are refused as encrypted, before any output exists."""

    def refused(self, archive):
        out = archive + ".out"
        proc = Zg.extract(archive, out)
        stderr = proc.stderr.decode(errors="replace")
        self.assertEqual(proc.returncode, 1, stderr)
        self.assertIn(ENCRYPTED_TEXT, stderr)
        self.assertFalse(os.path.exists(out), "refused before the output was made")
        # zgtool n opens the archive as the command does before its save dialog.
        proc = Zg.name(archive)
        self.assertIn(ENCRYPTED_TEXT, proc.stderr.decode(errors="replace"))

    def source(self):
        src = self.path("secret.txt")
        with open(src, "wb") as f:
            f.write(text_bytes(13, 5000))
        return src

    def test_zip_P_deflated_and_stored(self):
        need("zip")
        self.source()
        for args in (["-9"], ["-0"]):
            with self.subTest(args=args):
                archive = self.path("zip%s.zip" % args[0])
                self.assert_ok(run(["zip", "-q", "-P", "secret"] + args + [archive, "secret.txt"],
                                   cwd=self.dir), "zip -P")
                self.refused(archive)

    def test_7z_zipcrypto_and_aes(self):
        need("7z")
        src = self.source()
        for args in ([], ["-mem=AES256"]):
            with self.subTest(args=args):
                archive = self.path("7z%s.zip" % "".join(args))
                self.assert_ok(run(["7z", "a", "-tzip", "-psecret"] + args + [archive, src]),
                               "7z a -p")
                self.refused(archive)

    def test_a_flag_over_plain_data(self):
        # Every peer refuses an entry whose flag says encrypted, even when its data is plain.
        for case, flag_at in (("bit_0_both", None), ("bit_0_local_only", "local")):
            with self.subTest(case):
                b = bytearray(zip_of(DAMAGE_DATA, zipfile.ZIP_DEFLATED))
                central = struct.unpack_from("<I", b, len(b) - 22 + 16)[0]
                b[6] |= 1
                if flag_at is None:
                    b[central + 8] |= 1
                archive = self.path(case + ".zip")
                with open(archive, "wb") as f:
                    f.write(b)
                self.refused(archive)


def patched(archive, fields):
    """archive with little-endian 32-bit fields replaced: {(header, offset): value}, header
    "local" (the first entry's, at 0) or "central" (the first central header)."""
    b = bytearray(archive)
    central = struct.unpack_from("<I", b, len(b) - 22 + 16)[0]
    for (header, offset), value in fields.items():
        struct.pack_into("<I", b, (0 if header == "local" else central) + offset, value)
    return bytes(b)


def sizes_and_crc(usize, crc):
    return {("local", 14): crc, ("local", 22): usize, ("central", 16): crc,
            ("central", 24): usize}


def zip_of(data, method, external_attr=0):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        info = zipfile.ZipInfo("a.txt", (2021, 3, 4, 5, 6, 8))
        info.compress_type = method
        info.external_attr = external_attr
        z.writestr(info, data)
    return out.getvalue()


DAMAGE_DATA = text_bytes(12, 600)


def wrapped_offsets(archive):
    """The directory's offset moved 100 bytes down (a start of 100) and a local header offset of
    2^32 - 100: the two meet only when offsets are added in 32 bits."""
    b = bytearray(archive)
    central = struct.unpack_from("<I", b, len(b) - 22 + 16)[0]
    struct.pack_into("<I", b, len(b) - 22 + 16, central - 100)
    struct.pack_into("<I", b, central + 42, (1 << 32) - 100)
    return bytes(b)


def entry_count(archive, count):
    b = bytearray(archive)
    struct.pack_into("<HH", b, len(b) - 22 + 8, count, count)
    return bytes(b)

# Archives whose data is not what the directory says, written by Python's zipfile and patched:
# (case, archive, reason the reader gives).
DAMAGES = [
    # A 600-byte entry recorded as its first 100 bytes, with their CRC-32.
    ("deflate_stream_longer_than_its_size",
     patched(zip_of(DAMAGE_DATA, zipfile.ZIP_DEFLATED),
             sizes_and_crc(100, zlib.crc32(DAMAGE_DATA[:100]))), "压缩数据已损坏"),
    ("stored_sizes_differ",
     patched(zip_of(DAMAGE_DATA, zipfile.ZIP_STORED),
             sizes_and_crc(100, zlib.crc32(DAMAGE_DATA[:100]))), "压缩数据已损坏"),
    ("offsets_that_meet_only_modulo_2_32",
     wrapped_offsets(zip_of(DAMAGE_DATA, zipfile.ZIP_DEFLATED)), "不是有效的.zg压缩文件"),
    ("entry_count_0", entry_count(zip_of(DAMAGE_DATA, zipfile.ZIP_DEFLATED), 0),
     "不是有效的.zg压缩文件"),
    ("entry_count_65535_without_zip64",
     entry_count(zip_of(DAMAGE_DATA, zipfile.ZIP_DEFLATED), 0xFFFF), "不是有效的.zg压缩文件"),
    ("first_entry_with_the_folder_attribute",
     zip_of(DAMAGE_DATA, zipfile.ZIP_DEFLATED, external_attr=0x10), "压缩文件中的第一项是文件夹"),
]


class DamagedArchives(TempDirCase):
    """zgtool refuses, with the decompress command's reason, what the directory misdescribes."""

    def test_each_damage_is_refused_with_its_reason(self):
        for case, archive, reason in DAMAGES:
            with self.subTest(case):
                src = self.path(case + ".zip")
                with open(src, "wb") as f:
                    f.write(archive)
                proc = Zg.extract(src, self.path(case + ".out"))
                stderr = proc.stderr.decode(errors="replace")
                self.assertEqual(proc.returncode, 1, stderr)
                self.assertIn(reason, stderr)


class SevenZipArchives(TempDirCase):
    """Archives that 7-Zip writes in the ZIP format read back through our reader."""

    def test_7z_a_tzip(self):
        need("7z")
        for args in (["-mx=9"], ["-mx=0"]):
            for case, _, data in PEER_CONTENTS[:5]:
                with self.subTest(case, args=args):
                    src = self.path(case + ".src")
                    with open(src, "wb") as f:
                        f.write(data)
                    archive = self.path(case + "%s.zip" % args[0])
                    self.assert_ok(run(["7z", "a", "-tzip"] + args + [archive, src]), "7z a")
                    self.assertEqual(self.extract_with_zgtool(archive), data)


def main():
    global ZGTOOL
    if len(sys.argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    ZGTOOL = os.path.abspath(sys.argv.pop(1))
    program = unittest.main(exit=False, verbosity=2)
    result = program.result
    if not result.wasSuccessful():
        return 1
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
