#!/usr/bin/env python3
"""Archive and extract files with lumox at a given level, side by side with other compressors.

Prints, per file and in total: the size, the archive size, bits per byte and KB/s in each
direction (wall-clock, whole process, including lumox's fixed priming cost per run).

    bench/corpus_bench.py --level 4                        # the corpus, lumox only
    bench/corpus_bench.py --level 2 --peers                # with xz, zstd, bzip2, brotli, 7z, zpaq
    bench/corpus_bench.py --level 8 --files a.txt b.txt

--peers installs the peers with apt-get when they are missing. Machines are noisy: compare the
ratios of one run, not absolute figures across runs.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = os.path.join(ROOT, "..", "shared", "corpus")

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

# name: (Debian package, compress argv with {src} {dst}, decompress argv with {dst} {out}, suffix)
PEERS = {
    "xz -9e": ("xz-utils", "xz -9e -k -c {src} > {dst}", "xz -d -c {dst} > {out}"),
    "zstd -19": ("zstd", "zstd -19 -q -c {src} > {dst}", "zstd -d -q -c {dst} > {out}"),
    "bzip2 -9": ("bzip2", "bzip2 -9 -k -c {src} > {dst}", "bzip2 -d -c {dst} > {out}"),
    "brotli -q 11": ("brotli", "brotli -q 11 -c {src} > {dst}", "brotli -d -c {dst} > {out}"),
    "7z PPMd": ("7zip", "7zz a -bd -bso0 -m0=PPMd -mx=9 {dst}.7z {src} && mv {dst}.7z {dst}",
                "7zz e -bd -bso0 -so {dst} > {out}"),
    "zpaq -m4": ("zpaq", "zpaq a {dst}.zpaq {src} -method 4 >/dev/null 2>&1 && mv {dst}.zpaq {dst}",
                 "zpaq x {dst} -to {out}.d >/dev/null 2>&1"),
    "zpaq -m5": ("zpaq", "zpaq a {dst}.zpaq {src} -method 5 >/dev/null 2>&1 && mv {dst}.zpaq {dst}",
                 "zpaq x {dst} -to {out}.d >/dev/null 2>&1"),
}
PEER_COMMANDS = {"xz-utils": "xz", "zstd": "zstd", "bzip2": "bzip2", "brotli": "brotli",
                 "7zip": "7zz", "zpaq": "zpaq"}


def ensure_peers():
    missing = sorted({pkg for pkg, cmd in PEER_COMMANDS.items() if shutil.which(cmd) is None})
    if missing:
        subprocess.run(["apt-get", "update", "-q"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["apt-get", "install", "-y", "-q"] + missing, check=True,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def timed(command, cwd):
    start = time.monotonic()
    subprocess.run(command, shell=isinstance(command, str), cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def kbps(size, seconds):
    return size / 1024.0 / seconds if seconds > 0 else float("inf")


def run_lumox(program, level, paths, work):
    """One archive of `paths`; returns (archive size, compress s, extract s)."""
    src = os.path.join(work, "src")
    shutil.rmtree(src, ignore_errors=True)
    os.makedirs(src)
    names = []
    for path in paths:
        name = os.path.basename(path)
        shutil.copyfile(path, os.path.join(src, name))
        names.append("src/" + name)
    archive = os.path.join(work, "a.lmx")
    if os.path.exists(archive):
        os.remove(archive)
    t1 = timed([program, "-%d" % level, archive] + names, work)
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    t2 = timed([program, archive], out)
    for path, name in zip(paths, names):
        with open(path, "rb") as a, open(os.path.join(out, name), "rb") as b:
            if a.read() != b.read():
                sys.exit("lumox did not restore %s" % path)
    return os.path.getsize(archive), t1, t2


def run_peer(peer, path, work):
    _, compress, decompress = PEERS[peer]
    dst = os.path.join(work, "peer.out")
    out = os.path.join(work, "peer.restored")
    for leftover in (dst, out):
        if os.path.isdir(leftover + ".d"):
            shutil.rmtree(leftover + ".d")
        if os.path.exists(leftover):
            os.remove(leftover)
    t1 = timed(compress.format(src=path, dst=dst), work)
    t2 = timed(decompress.format(dst=dst, out=out), work)
    return os.path.getsize(dst), t1, t2


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--level", type=int, default=4)
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "lumox"))
    parser.add_argument("--files", nargs="*", help="files to use instead of the corpus")
    parser.add_argument("--peers", action="store_true", help="also run the other compressors")
    parser.add_argument("--no-total", action="store_true", help="skip the one-archive total")
    args = parser.parse_args()

    paths = args.files or [os.path.join(CORPUS, f) for f in CORPUS_FILES]
    program = os.path.abspath(args.program)
    if args.peers:
        ensure_peers()
    peers = list(PEERS) if args.peers else []

    header = "%-14s %9s | %9s %6s %8s %8s" % ("file", "size", "lumox", "bpc", "c KB/s", "d KB/s")
    for peer in peers:
        header += " | %-12s %6s %7s %7s" % (peer, "bpc", "c KB/s", "d KB/s")
    print("lumox -%d (%s)" % (args.level, program))
    print(header)
    totals = {"size": 0, "lumox": [0, 0.0, 0.0]}
    for peer in peers:
        totals[peer] = [0, 0.0, 0.0]
    with tempfile.TemporaryDirectory(prefix="lumox-bench-") as work:
        for path in paths:
            size = os.path.getsize(path)
            totals["size"] += size
            packed, t1, t2 = run_lumox(program, args.level, [path], work)
            row = "%-14s %9d | %9d %6.3f %8.1f %8.1f" % (
                os.path.basename(path)[:14], size, packed, packed * 8.0 / max(size, 1),
                kbps(size, t1), kbps(size, t2))
            for i, v in enumerate((packed, t1, t2)):
                totals["lumox"][i] += v
            for peer in peers:
                p, p1, p2 = run_peer(peer, path, work)
                row += " | %12d %6.3f %7.1f %7.1f" % (p, p * 8.0 / max(size, 1), kbps(size, p1),
                                                      kbps(size, p2))
                for i, v in enumerate((p, p1, p2)):
                    totals[peer][i] += v
            print(row, flush=True)
        size = totals["size"]
        packed, t1, t2 = totals["lumox"]
        row = "%-14s %9d | %9d %6.3f %8.1f %8.1f" % ("sum of files", size, packed,
                                                    packed * 8.0 / size, kbps(size, t1),
                                                    kbps(size, t2))
        for peer in peers:
            p, p1, p2 = totals[peer]
            row += " | %12d %6.3f %7.1f %7.1f" % (p, p * 8.0 / size, kbps(size, p1), kbps(size, p2))
        print(row)
        if not args.no_total:
            packed, t1, t2 = run_lumox(program, args.level, paths, work)
            print("%-14s %9d | %9d %6.3f %8.1f %8.1f" % ("one archive", size, packed,
                                                        packed * 8.0 / size, kbps(size, t1),
                                                        kbps(size, t2)))


if __name__ == "__main__":
    main()
