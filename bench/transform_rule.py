#!/usr/bin/env python3
"""Measures where the text transform pays: each file archived alone, in three set-ups.

    today  a lumox built before the keep-or-store rule (--today), its dictionary beside it
    off    the same program with no dictionary beside it (the dictionary only in the working
           directory, for the priming): detection finds no dictionary, so the transform runs
           without words
    new    this tree's lumox (--new, default build/lumox), its dictionary beside it; its size
           is given without the checksum trailer (--trailer, 65 bytes for one file), which the
           program of --today does not write, so that equal sizes mean equal coded data

Prints per file and level the three archive sizes, new against off and new against today, and
the FileType byte that `new` stores at level 0 (0 plain, 2 "MZ", 4 text; above level 0 the
rule is stricter: "new" equal to "today" means the transform was kept). Every "new" archive
is also extracted and compared. With --cache FILE the sizes are kept in FILE and a rerun
measures only the set-ups whose program, dictionary or file changed.

    bench/transform_rule.py --today /path/to/old/lumox --levels 4 8
    bench/transform_rule.py --today OLD --levels 4 --files calgary/geo mine/de-man.groff

The files are those of ../shared/corpus (or $LUMOX_CORPUS) and a corpus of our own that the script assembles from
Debian packages into --own (default /tmp/lumox-transform-corpus): German and French manual
pages (manpages-de, manpages-fr), English manual pages, an English HTML manual (valgrind),
C headers in a tar (libc6-dev), Python sources and their byte code, the GPL, ELF programs and
libraries, a static library, gzip streams, a PNG, German gettext catalogues, and 1 MB of
random bytes. Missing sources are skipped with a note; install them with
`apt-get install manpages-de manpages-fr valgrind libc6-dev zlib1g-dev python3.11`.
"""
import argparse
import concurrent.futures
import glob
import gzip
import hashlib
import io
import json
import os
import random
import shutil
import subprocess
import sys
import tarfile
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = os.environ.get("LUMOX_CORPUS", os.path.join(ROOT, "..", "shared", "corpus"))
DICTIONARY = "temp_QNDR_dict1.dic"

CORPUS_FILES = [
    "calgary/bib", "calgary/book1", "calgary/book2", "calgary/geo", "calgary/news",
    "calgary/obj1", "calgary/obj2", "calgary/paper1", "calgary/paper2", "calgary/paper3",
    "calgary/paper4", "calgary/paper5", "calgary/paper6", "calgary/pic", "calgary/progc",
    "calgary/progl", "calgary/progp", "calgary/trans",
    "canterbury/alice29.txt", "canterbury/asyoulik.txt", "canterbury/cp.html",
    "canterbury/fields.c", "canterbury/grammar.lsp", "canterbury/kennedy.xls",
    "canterbury/lcet10.txt", "canterbury/plrabn12.txt", "canterbury/ptt5", "canterbury/sum",
    "canterbury/xargs.1",
]

MB = 1000000


def read_all(paths, limit, transform=lambda data: data):
    """The files' bytes in sorted order, concatenated and cut at `limit`."""
    out = bytearray()
    for path in sorted(paths):
        if len(out) >= limit:
            break
        try:
            with open(path, "rb") as f:
                out += transform(f.read())
        except OSError:
            continue
    return bytes(out[:limit])


def gunzip(data):
    return gzip.decompress(data)


def tar_of(paths, limit):
    """A tar of the files in sorted order with fixed metadata, up to about `limit` bytes."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for path in sorted(paths):
            if buffer.tell() >= limit:
                break
            info = tar.gettarinfo(path, arcname=path.lstrip("/"))
            info.mtime, info.uid, info.gid, info.uname, info.gname = 0, 0, 0, "", ""
            with open(path, "rb") as f:
                tar.addfile(info, f)
    return buffer.getvalue()


def own_corpus():
    """name: function returning the file's bytes (empty when its source is missing)."""
    lib = "/usr/lib/x86_64-linux-gnu"
    locale = "/usr/share/locale"
    pyenv = "/root/.pyenv/versions/3.11.7/lib/python3.11"
    return {
        "de-man.groff": lambda: read_all(glob.glob("/usr/share/man/de/man1/*.gz"), MB, gunzip),
        "fr-man.groff": lambda: read_all(glob.glob("/usr/share/man/fr/man1/*.gz"), MB, gunzip),
        "en-man.groff": lambda: read_all(glob.glob("/usr/share/man/man1/*.gz"), MB // 2, gunzip),
        "valgrind-manual.html": lambda: read_all(
            glob.glob("/usr/share/doc/valgrind/html/*.html"), 866000),
        "c-headers.tar": lambda: tar_of(glob.glob("/usr/include/*.h"), MB),
        # Small English texts: a tar whose headers and padding put many zeros in the sample.
        "copyrights.tar": lambda: tar_of(glob.glob("/usr/share/doc/*/copyright"), MB // 2),
        "python-sources.py": lambda: read_all(glob.glob("/usr/lib/python3.11/*.py"), MB // 2),
        "python-bytecode.pyc": lambda: read_all(
            glob.glob("/usr/lib/python3.11/__pycache__/*.pyc"), MB // 2),
        "gpl-3.txt": lambda: read_all(["/usr/share/common-licenses/GPL-3"], MB),
        "ls.elf": lambda: read_all(["/usr/bin/ls"], MB),
        "libz.so": lambda: read_all(glob.glob(lib + "/libz.so.1.*"), MB),
        "libz.a": lambda: read_all([lib + "/libz.a"], MB),
        "changelog.gz": lambda: read_all(["/usr/share/doc/libharfbuzz0b/changelog.gz"], MB),
        "nodejs-all.json.gz": lambda: read_all(["/usr/share/doc/nodejs/api/all.json.gz"], MB),
        "chart.png": lambda: read_all(
            ["/usr/share/doc/nodejs/contributing/doc_img/compare-boxplot.png"], MB),
        "de-messages.mo": lambda: read_all(glob.glob("/usr/share/locale/de/LC_MESSAGES/*.mo"),
                                           MB // 2),
        "random.bin": lambda: random.Random(1).randbytes(MB),
        # Single catalogues as they are installed: English message ids beside translations in
        # Latin, Cyrillic and Japanese script, and their binary tables of offsets.
        "fr-apt.mo": lambda: read_all([locale + "/fr/LC_MESSAGES/apt.mo"], MB),
        "es-dpkg.mo": lambda: read_all([locale + "/es/LC_MESSAGES/dpkg.mo"], MB),
        "sv-bash.mo": lambda: read_all([locale + "/sv/LC_MESSAGES/bash.mo"], MB),
        "ru-apt.mo": lambda: read_all([locale + "/ru/LC_MESSAGES/apt.mo"], MB),
        "ja-dpkg.mo": lambda: read_all([locale + "/ja/LC_MESSAGES/dpkg.mo"], MB),
        # Source code file by file: C of several sizes and styles, C headers, JavaScript, Perl.
        "markupsafe.c": lambda: read_all(glob.glob(pyenv + "/site-packages/markupsafe/*.c"), MB),
        "lazy-proxy.c": lambda: read_all(glob.glob(pyenv + "/site-packages/lazy_object_proxy/*.c"),
                                         MB),
        "wrapt.c": lambda: read_all(glob.glob(pyenv + "/site-packages/wrapt/_wrappers.c"), MB),
        "clinic.test.c": lambda: read_all(glob.glob(pyenv + "/test/clinic.test.c"), MB),
        "stdio.h": lambda: read_all(["/usr/include/stdio.h"], MB),
        "unistd.h": lambda: read_all(["/usr/include/unistd.h"], MB),
        "underscore.js": lambda: read_all(["/usr/share/javascript/underscore/underscore.js"], MB),
        "CPAN.pm": lambda: read_all(glob.glob("/usr/share/perl/5.*/CPAN.pm"), MB),
    }


def build_own(directory):
    os.makedirs(directory, exist_ok=True)
    names = []
    for name, make in own_corpus().items():
        path = os.path.join(directory, name)
        if not os.path.exists(path):
            data = make()
            if not data:
                print(f"note: no source for {name}, skipped", file=sys.stderr)
                continue
            with open(path, "wb") as f:
                f.write(data)
        names.append(path)
    return names


def digest_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class SizeCache:
    """Archive sizes already measured, in a JSON file keyed by the digests of the program, the
    dictionary and the file, so that a rerun against the same --today program measures only
    what changed. Without a path it keeps nothing."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.entries = {}
        if path and os.path.exists(path):
            with open(path) as f:
                self.entries = json.load(f)

    def measure(self, program, with_dictionary, level, path, dictionary, verify):
        key = " ".join([digest_of(program), digest_of(dictionary),
                        "beside" if with_dictionary else "-", str(level), digest_of(path),
                        "verified" if verify else "-"])
        with self.lock:
            if key in self.entries:
                return tuple(self.entries[key])
        result = archive_size(program, with_dictionary, level, path, dictionary, verify)
        with self.lock:
            self.entries[key] = list(result)
            if self.path:
                with open(self.path + ".new", "w") as f:
                    json.dump(self.entries, f)
                os.replace(self.path + ".new", self.path)
        return result


def archive_size(program, with_dictionary, level, path, dictionary, verify):
    """Archives `path` alone; returns (archive size, FileType byte at level 0 or None). With
    `verify`, also extracts it and checks the bytes."""
    with tempfile.TemporaryDirectory(prefix="lumox-rule-") as work:
        bin_dir = os.path.join(work, "bin")
        os.makedirs(bin_dir)
        shutil.copy2(program, os.path.join(bin_dir, "lumox"))
        if with_dictionary:
            shutil.copy2(dictionary, os.path.join(bin_dir, DICTIONARY))
        shutil.copy2(dictionary, os.path.join(work, DICTIONARY))  # the priming, in every set-up
        name = os.path.basename(path)
        shutil.copy2(path, os.path.join(work, name))
        subprocess.run([os.path.join(bin_dir, "lumox"), f"-{level}", "a.lmx", name], cwd=work,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        archive = os.path.join(work, "a.lmx")
        file_type = None
        if level == 0:
            with open(archive, "rb") as f:
                data = f.read()
            file_type = data[data.index(b"\x1a") + 1]
        if not verify:
            return os.path.getsize(archive), file_type
        os.remove(os.path.join(work, name))
        subprocess.run([os.path.join(bin_dir, "lumox"), "a.lmx"], cwd=work, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(path, "rb") as a, open(os.path.join(work, name), "rb") as b:
            if a.read() != b.read():
                raise RuntimeError(f"{program}: {name} at level {level} did not round-trip")
        return os.path.getsize(archive), file_type


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--today", required=True, help="lumox without the keep-or-store rule")
    parser.add_argument("--new", default=os.path.join(ROOT, "build", "lumox"))
    parser.add_argument("--dictionary", default=os.path.join(ROOT, "dict", DICTIONARY))
    parser.add_argument("--levels", type=int, nargs="+", default=[4])
    parser.add_argument("--own", default="/tmp/lumox-transform-corpus")
    parser.add_argument("--files", nargs="*", help="corpus-relative or own-corpus paths")
    parser.add_argument("--trailer", type=int, default=65,
                        help="bytes of the checksum trailer of a one-file archive of --new")
    parser.add_argument("-j", "--jobs", type=int, default=4)
    parser.add_argument("--cache", help="a JSON file of sizes measured before (see SizeCache)")
    args = parser.parse_args()
    cache = SizeCache(args.cache)

    paths = [os.path.join(CORPUS, f) for f in CORPUS_FILES] + build_own(args.own)
    if args.files:
        wanted = set(args.files)
        paths = [p for p in paths if any(p.endswith("/" + w) or p == w for w in wanted)]
    # name: (program, dictionary beside it, extract and compare)
    setups = {"today": (args.today, True, False), "off": (args.today, False, False),
              "new": (args.new, True, True)}
    jobs = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for path in paths:
            jobs[(path, "type")] = pool.submit(cache.measure, args.new, True, 0, path,
                                               args.dictionary, True)
            for level in args.levels:
                for setup, (program, beside, verify) in setups.items():
                    jobs[(path, level, setup)] = pool.submit(cache.measure, program, beside,
                                                             level, path, args.dictionary, verify)
        for level in args.levels:
            print(f"\nlevel {level}")
            print(f"{'file':28} {'size':>9} {'-0':>4} {'today':>9} {'off':>9} {'new':>9}"
                  f" {'new/off':>8} {'new/today':>9}")
            for path in paths:
                today = jobs[(path, level, "today")].result()[0]
                off = jobs[(path, level, "off")].result()[0]
                new = jobs[(path, level, "new")].result()[0] - args.trailer
                file_type = jobs[(path, "type")].result()[1]
                name = os.path.relpath(path, CORPUS) if path.startswith(CORPUS) else \
                    "own/" + os.path.basename(path)
                print(f"{name:28} {os.path.getsize(path):9} {file_type:4} {today:9} {off:9} "
                      f"{new:9} {100.0 * (new - off) / off:+7.2f}% {100.0 * (new - today) / today:+8.2f}%")


if __name__ == "__main__":
    main()
