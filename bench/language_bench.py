#!/usr/bin/env python3
"""Archive sizes of texts in German, French, Spanish, Italian, Portuguese and Dutch: with the
language dictionaries beside the program, with only the English one (as before they existed),
with the transform off (no dictionary beside the program), and zpaq -method 5.

    bench/language_bench.py --lumox build/lumox [--levels 4 8] [--jobs 6] [--modes ...]
    bench/language_bench.py --lumox build/lumox --detect [--corpus DIR]

The texts are the first MiB of Debian packages that no dictionary was built from (see
dict/README.md): translated manual pages, fortune collections, the Debian Reference and the
Debian FAQ. The packages are fetched with `apt-get download` and unpacked with dpkg-deb into
--cache (default /tmp/lumox-language-bench); zpaq comes from the Debian package zpaq. Set
LUMOX_CACHE_DIR so that runs at one level share the primed model.

--detect prints, for each text (and English, source code, binaries and mixed texts: book1,
paper1, progc, fields.c, cp.html, obj1, obj2, geo, pic, kennedy.xls, sum from --corpus, a
Python module, a German+English text), the
dictionary the transform chose (read from a level-0 archive, whose code stream is stored as it
is) and whether the transform was kept at level 4.
"""

import argparse
import concurrent.futures
import glob
import gzip
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TEXT_BYTES = 1 << 20

# (language, genre, package, files below the unpacked package, how to read them)
TEXTS = [
    ("de", "manual pages", "manpages-de", "usr/share/man/de/**/*.gz", "gz"),
    ("de", "fortunes", "fortunes-de", "usr/share/games/fortunes/de/*", "plain"),
    ("de", "reference", "debian-reference-de", "usr/share/debian-reference/*.de.txt.gz", "gz"),
    ("de", "faq", "debian-faq-de", "usr/share/doc/debian/FAQ/*.de.txt.gz", "gz"),
    ("fr", "manual pages", "manpages-fr", "usr/share/man/fr/**/*.gz", "gz"),
    ("fr", "reference", "debian-reference-fr", "usr/share/debian-reference/*.fr.txt.gz", "gz"),
    ("fr", "faq", "debian-faq-fr", "usr/share/doc/debian/FAQ/*.fr.txt.gz", "gz"),
    ("es", "manual pages", "manpages-es", "usr/share/man/es/**/*.gz", "gz"),
    ("es", "fortunes", "fortunes-es", "usr/share/games/fortunes/es/*", "plain"),
    ("es", "reference", "debian-reference-es", "usr/share/debian-reference/*.es.txt.gz", "gz"),
    ("it", "manual pages", "manpages-it", "usr/share/man/it/**/*.gz", "gz"),
    ("it", "fortunes", "fortunes-it", "usr/share/games/fortunes/**/*", "plain"),
    ("it", "reference", "debian-reference-it", "usr/share/debian-reference/*.it.txt.gz", "gz"),
    ("it", "faq", "debian-faq-it", "usr/share/doc/debian/FAQ/*.it.txt.gz", "gz"),
    ("pt", "manual pages", "manpages-pt-br", "usr/share/man/pt_BR/**/*.gz", "gz"),
    ("pt", "fortunes", "fortunes-br", "usr/share/games/fortunes/**/*", "plain"),
    ("pt", "reference", "debian-reference-pt", "usr/share/debian-reference/*.pt.txt.gz", "gz"),
    ("pt", "faq", "debian-faq-pt", "usr/share/doc/debian/FAQ/*.pt.txt.gz", "gz"),
    ("nl", "manual pages", "manpages-nl", "usr/share/man/nl/**/*.gz", "gz"),
    ("nl", "faq", "debian-faq-nl", "usr/share/doc/debian/FAQ/*.nl.txt.gz", "gz"),
]


def unpack(cache, package):
    target = os.path.join(cache, package)
    if os.path.isdir(target):
        return target
    debs = os.path.join(cache, "debs")
    os.makedirs(debs, exist_ok=True)
    if not glob.glob(os.path.join(debs, package + "_*.deb")):
        subprocess.run(["apt-get", "download", package], cwd=debs, check=True,
                       stdout=subprocess.DEVNULL)
    deb = sorted(glob.glob(os.path.join(debs, package + "_*.deb")))[-1]
    subprocess.run(["dpkg-deb", "-x", deb, target + ".part"], check=True)
    os.rename(target + ".part", target)
    return target


def text_bytes(cache, package, pattern, kind):
    base = unpack(cache, package)
    out = bytearray()
    for path in sorted(glob.glob(os.path.join(base, pattern), recursive=True)):
        if not os.path.isfile(path) or os.path.islink(path) or path.endswith((".dat", ".u8")):
            continue
        with open(path, "rb") as f:
            data = f.read()
        out += gzip.decompress(data) if kind == "gz" else data
        if len(out) >= TEXT_BYTES:
            break
    return bytes(out[:TEXT_BYTES])


def dictionaries(directory):
    return sorted(glob.glob(os.path.join(directory, "temp_QNDR_dict*.dic")))


def english(directory):
    return os.path.join(directory, "temp_QNDR_dict1.dic")


def run_lumox(lumox, dict_dir, mode, level, data, work):
    """Packs `data` alone; returns (archive size, standard output)."""
    with tempfile.TemporaryDirectory(dir=work) as scratch:
        program = os.path.join(scratch, "bin")
        os.mkdir(program)
        shutil.copy(lumox, os.path.join(program, "lumox"))
        if mode == "new":
            for path in dictionaries(dict_dir):
                shutil.copy(path, program)
        elif mode == "english":
            shutil.copy(english(dict_dir), program)
        else:  # off: priming only, from the current directory
            shutil.copy(english(dict_dir), scratch)
        with open(os.path.join(scratch, "input"), "wb") as f:
            f.write(data)
        result = subprocess.run([os.path.join(program, "lumox"), f"-{level}", "out.lmx", "input"],
                                cwd=scratch, capture_output=True, check=True)
        path = os.path.join(scratch, "out.lmx")
        with open(path, "rb") as f:
            archive = f.read()
        return len(archive), result.stdout.decode("utf-8", "replace"), archive


def run_zpaq(data, work):
    with tempfile.TemporaryDirectory(dir=work) as scratch:
        with open(os.path.join(scratch, "input"), "wb") as f:
            f.write(data)
        subprocess.run(["zpaq", "a", "out.zpaq", "input", "-method", "5"], cwd=scratch,
                       check=True, capture_output=True)
        return os.path.getsize(os.path.join(scratch, "out.zpaq"))


def chosen_dictionary(archive):
    """The main dictionary named by a level-0 archive's code stream, or None when the file
    was stored plainly."""
    data = archive[archive.index(b"\x1a") + 1:]
    if data[0] not in (3, 4):
        return None
    stream = data[1:]
    if not stream[4] & 0x40:
        return "none"
    short = stream[7]
    main = stream[8 + short]
    suffix = stream[9 + short:9 + short + main].decode("latin-1")
    return f"temp_QNDR_dict{suffix}.dic" if main else "none"


def size_table(args, texts):
    jobs = {}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for key, data in texts.items():
            for level in args.levels:
                for mode in args.modes:
                    jobs[(key, level, mode)] = pool.submit(run_lumox, args.lumox, args.dict_dir,
                                                           mode, level, data, args.work)
            if args.zpaq:
                jobs[(key, 0, "zpaq")] = pool.submit(run_zpaq, data, args.work)
    size = {k: (f.result() if k[2] == "zpaq" else f.result()[0]) for k, f in jobs.items()}
    kept = {k: "(text)" in f.result()[1] for k, f in jobs.items() if k[2] == "new"}
    head = "| language | genre | bytes |"
    rule = "|---|---|---:|"
    for level in args.levels:
        for mode in args.modes:
            head += f" L{level} {mode} |"
            rule += "---:|"
        if args.zpaq:
            head += f" L{level} new/zpaq5 |"
            rule += "---:|"
    if args.zpaq:
        head += " zpaq -m5 |"
        rule += "---:|"
    print(head)
    print(rule)
    for key, data in texts.items():
        line = f"| {key[0]} | {key[1]} | {len(data)} |"
        for level in args.levels:
            for mode in args.modes:
                mark = "" if mode != "new" or kept[(key, level, mode)] else " (stored)"
                line += f" {size[(key, level, mode)]}{mark} |"
            if args.zpaq and "new" in args.modes:
                line += f" {size[(key, level, 'new')] / size[(key, 0, 'zpaq')]:.3f} |"
        if args.zpaq:
            line += f" {size[(key, 0, 'zpaq')]} |"
        print(line, flush=True)


def detection_table(args, texts):
    extra = {}
    corpus = args.corpus
    if corpus:
        for name in ("calgary/book1", "calgary/paper1", "calgary/progc",
                     "canterbury/fields.c", "canterbury/cp.html", "calgary/obj1",
                     "calgary/obj2", "calgary/geo", "calgary/pic", "canterbury/kennedy.xls",
                     "canterbury/sum"):
            with open(os.path.join(corpus, name), "rb") as f:
                genre = "source" if name.endswith(("progc", ".c", ".html")) else "prose"
                if name.endswith(("obj1", "obj2", "geo", "pic", ".xls", "sum")):
                    genre = "binary"
                extra[("en", f"{genre}: {os.path.basename(name)}")] = f.read()
    python = sorted(glob.glob("/usr/lib/python3*/argparse.py"))
    if python:
        with open(python[-1], "rb") as f:
            extra[("en", "source: argparse.py")] = f.read()
    german = texts.get(("de", "fortunes"))
    if german is not None and corpus:
        with open(os.path.join(corpus, "calgary/book1"), "rb") as f:
            book = f.read()
        extra[("de+en", "mixed: fortunes + book1")] = german[:200000] + book[:200000]
    print("| language | text | dictionary chosen | transform kept at -4 |")
    print("|---|---|---|---|")
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        jobs = {key: (pool.submit(run_lumox, args.lumox, args.dict_dir, "new", 0, data, args.work),
                      pool.submit(run_lumox, args.lumox, args.dict_dir, "new", 4, data, args.work))
                for key, data in {**texts, **extra}.items()}
        for key, (zero, four) in jobs.items():
            chosen = chosen_dictionary(zero.result()[2]) or "(stored at -0)"
            kept = "yes" if "(text)" in four.result()[1] else "no"
            print(f"| {key[0]} | {key[1]} | {chosen} | {kept} |", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lumox", required=True)
    parser.add_argument("--dict-dir", default=os.path.join(ROOT, "dict"))
    parser.add_argument("--levels", type=int, nargs="+", default=[4, 8])
    parser.add_argument("--modes", nargs="+", default=["new", "off"],
                        choices=["new", "english", "off"])
    parser.add_argument("--no-zpaq", dest="zpaq", action="store_false")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--languages", nargs="+")
    parser.add_argument("--genres", nargs="+")
    parser.add_argument("--cache", default="/tmp/lumox-language-bench")
    parser.add_argument("--detect", action="store_true")
    parser.add_argument("--corpus", default=os.environ.get("LUMOX_CORPUS"))
    args = parser.parse_args()
    args.lumox = os.path.abspath(args.lumox)
    if args.zpaq and not args.detect and shutil.which("zpaq") is None:
        sys.exit("language_bench: zpaq is missing (apt-get install zpaq), or pass --no-zpaq")
    os.makedirs(args.cache, exist_ok=True)
    args.work = tempfile.mkdtemp(prefix="language-bench-")
    try:
        texts = {}
        for language, genre, package, pattern, kind in TEXTS:
            if args.languages and language not in args.languages:
                continue
            if args.genres and genre not in args.genres:
                continue
            texts[(language, genre)] = text_bytes(args.cache, package, pattern, kind)
        if args.detect:
            detection_table(args, texts)
        else:
            size_table(args, texts)
    finally:
        shutil.rmtree(args.work, ignore_errors=True)


if __name__ == "__main__":
    main()
