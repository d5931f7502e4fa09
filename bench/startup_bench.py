#!/usr/bin/env python3
"""What a run costs before its first file: lumox with and without its model cache, beside zpaq.

Times whole processes (wall clock, median of --runs, the configurations interleaved) creating an
archive of a 1 KB file (the start of book1) and of book1, at each level, in four ways:

    off    LUMOX_CACHE_DIR=off: the model is primed on every run
    first  an empty cache: the run primes and then saves the snapshot
    cold   the snapshot exists but is not in the page cache (dropped with posix_fadvise)
    warm   the snapshot was just read

and zpaq -method 5 on the same files in the same run. Prints the snapshot sizes too. book1 (and
the 1 KB file, its first kilobyte) comes from $LUMOX_CORPUS/calgary/, else from the corpus beside
the checkout (../shared/corpus).

    bench/startup_bench.py                               # levels 1 2 4 6 8, both files
    bench/startup_bench.py --levels 1 4 --inputs 1k      # quicker
    bench/startup_bench.py --program build-other/lumox

Level 8 takes about 1.8 GB per run. Machines are noisy: compare within one run.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = os.environ.get("LUMOX_CORPUS") or os.path.join(ROOT, "..", "shared", "corpus")
BOOK1 = os.path.join(CORPUS, "calgary", "book1")
MODES = ["off", "first", "cold", "warm"]


def run_timed(argv, cwd, env):
    """Wall seconds and peak resident kilobytes of one process."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(argv)} failed: {err}")
    return seconds, usage.ru_maxrss


def drop_from_page_cache(directory):
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        fd = os.open(path, os.O_RDONLY)
        try:
            os.fsync(fd)
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


def lumox_once(program, level, source, mode, work, small):
    """One archive of `source` at `level` with the cache in state `mode`; `small` is the 1 KB
    file that the runs preparing the cache archive."""
    cache = os.path.join(work, f"cache-{level}")
    env = dict(os.environ)
    env.pop("LUMOX_CACHE_VERBOSE", None)
    if mode == "off":
        env["LUMOX_CACHE_DIR"] = "off"
    else:
        env["LUMOX_CACHE_DIR"] = cache
        if mode == "first":
            shutil.rmtree(cache, ignore_errors=True)
        elif not os.path.isdir(cache) or not os.listdir(cache):
            lumox_once(program, level, small, "first", work, small)  # make the snapshot
        if mode == "cold":
            drop_from_page_cache(cache)
        elif mode == "warm":
            lumox_once(program, level, small, "cold", work, small)  # read it once
    archive = os.path.join(work, "a.lmx")
    if os.path.exists(archive):
        os.remove(archive)
    return run_timed([program, f"-{level}", "a.lmx", os.path.basename(source)], work, env)


def zpaq_once(source, work):
    archive = os.path.join(work, "a.zpaq")
    if os.path.exists(archive):
        os.remove(archive)
    return run_timed(["zpaq", "a", "a.zpaq", os.path.basename(source), "-method", "5"], work,
                     dict(os.environ))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "lumox"))
    parser.add_argument("--levels", type=int, nargs="+", default=[1, 2, 4, 6, 8])
    parser.add_argument("--inputs", nargs="+", choices=["1k", "book1"], default=["1k", "book1"])
    parser.add_argument("--modes", nargs="+", choices=MODES, default=MODES)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    have_zpaq = shutil.which("zpaq") is not None
    if not have_zpaq:
        print("zpaq not found: its column is left out", file=sys.stderr)

    if not os.path.isfile(BOOK1):
        sys.exit(f"{BOOK1} not found: set LUMOX_CORPUS to the directory holding calgary/")
    with tempfile.TemporaryDirectory(prefix="lumox-startup-") as work:
        with open(BOOK1, "rb") as f:
            book1 = f.read()
        sources = {}
        for name in args.inputs:
            path = os.path.join(work, "small.txt" if name == "1k" else "book1")
            with open(path, "wb") as f:
                f.write(book1[:1024] if name == "1k" else book1)
            sources[name] = path
        # A copy of the program with its dictionary beside it, so that a rebuild during the run
        # cannot change the program (and with it the key of every snapshot).
        built = os.path.abspath(args.program)
        program = os.path.join(work, "lumox")
        shutil.copy2(built, program)
        shutil.copy2(os.path.join(os.path.dirname(built), "temp_QNDR_dict1.dic"), work)
        small = os.path.join(work, "small.txt")
        with open(small, "wb") as f:
            f.write(book1[:1024])
        results = {}
        for rep in range(args.runs):
            for name, source in sources.items():
                if have_zpaq:
                    results.setdefault((name, "zpaq", "-m5"), []).append(zpaq_once(source, work))
                for level in args.levels:
                    for mode in args.modes:
                        t = lumox_once(program, level, source, mode, work, small)
                        results.setdefault((name, level, mode), []).append(t)
            print(f"run {rep + 1} of {args.runs} done", file=sys.stderr)

        print(f"{'input':6} {'level':>5} " + " ".join(f"{m:>14}" for m in args.modes) +
              (f" {'zpaq -m5':>14}" if have_zpaq else ""))
        for name in sources:
            for level in args.levels:
                cells = []
                for mode in args.modes:
                    runs = results[(name, level, mode)]
                    seconds = statistics.median(r[0] for r in runs)
                    rss = max(r[1] for r in runs) // 1024
                    cells.append(f"{seconds:7.3f}s {rss:4d}MB")
                zpaq = ""
                if have_zpaq:
                    runs = results[(name, "zpaq", "-m5")]
                    zpaq = f" {statistics.median(r[0] for r in runs):7.3f}s"
                print(f"{name:6} {level:5} " + " ".join(f"{c:>14}" for c in cells) + zpaq)

        print("\nsnapshot sizes:")
        for level in args.levels:
            cache = os.path.join(work, f"cache-{level}")
            if os.path.isdir(cache):
                for entry in sorted(os.listdir(cache)):
                    size = os.path.getsize(os.path.join(cache, entry))
                    print(f"  level {level}: {size / 1e6:8.1f} MB  {entry}")


if __name__ == "__main__":
    main()
