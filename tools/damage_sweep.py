#!/usr/bin/env python3
"""Damages small archives on purpose and checks that lumox never calls the result a success.

Creates one archive per level from a few fixtures of tests/data (text, CR LF text, UTF-8, an
"MZ" file), then extracts (or, with --mode, compares with the original files or tests), each in
a directory of its own:

    flips   random single-bit flips anywhere in the archive (--flips per level)
    cuts    the archive cut off after every offset from 0 to its size - 1 (--cut-step), and
            always after each of the 16 bytes before its checksum trailer and where the
            trailer begins, where the coded data end

and counts per level the runs that

    exit 0     the run said every file was restored (should never happen to a damaged archive,
               unless the flipped bit is one the decoder never reads: those are listed)
    wrong      a file is left under its stored name with other bytes than the original (or a
               temporary file is left behind)
    wrong, 0   of those, the runs that also exited 0: the archive passed for whole
    hung       the run had not ended after --timeout seconds
    crashed    the run ended by a signal, or with a status other than 0 and 1 (a sanitizer's
               report, with ASAN_OPTIONS=exitcode=99 for instance)

"wrong", "hung" and "crashed" must be 0, and every cut must exit 1: the list ends with the
checksum mark, so an archive cut anywhere before the end of its trailer says it is cut off.
Runs go --jobs at a time; the model cache of the invoking user is used (or LUMOX_CACHE_DIR),
so only the first run of a level primes.

    tools/damage_sweep.py                                  # levels 0 1 4: 150/100/30 flips
    tools/damage_sweep.py --levels 1 --flips 500 --cut-step 7
    tools/damage_sweep.py --program build-asan/lumox --seed 7
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
FIXTURES = ["english.txt", "crlf.txt", "utf8.txt", "mz.exe"]
DEFAULT_FLIPS = {0: 150, 1: 100, 4: 30}
DICTIONARY = "temp_QNDR_dict1.dic"
# The start of the checksum trailer (app/archive/ArchiveTrailer.h): three 0xFF bytes, its magic
# and its version.
TRAILER_SIGNATURE = b"\xff\xff\xffLXCK\x01"
# The cuts made at every level, whatever --cut-step: every offset of this many bytes before the
# trailer, where the end of the coded data and the reads past it meet.
CUTS_BEFORE_TRAILER = 16


def create_archive(program, level, fixtures, work):
    source = os.path.join(work, "source")
    os.makedirs(source)
    originals = {}
    for name in fixtures:
        shutil.copy(os.path.join(ROOT, "tests", "data", name), source)
        with open(os.path.join(source, name), "rb") as f:
            originals[name] = f.read()
    archive = os.path.join(work, "good-%d.lmx" % level)
    subprocess.run([program, "-%d" % level, archive] + fixtures, cwd=source, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(archive, "rb") as f:
        return f.read(), originals


def extract(program, mode, data, originals, work, tag, timeout):
    """One damaged archive through a run: (status or 'hung'/'crashed', wrong names)."""
    run_dir = os.path.join(work, tag)
    os.makedirs(run_dir)
    archive = os.path.join(run_dir, "damaged.lmx")
    with open(archive, "wb") as f:
        f.write(data)
    if mode == "compare":
        for name, original in originals.items():
            with open(os.path.join(run_dir, name), "wb") as f:
                f.write(original)
    argv = [program, "--test", archive] if mode == "test" else [program, archive]
    try:
        proc = subprocess.run(argv, cwd=run_dir, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=timeout)
        status = proc.returncode if proc.returncode in (0, 1) else "crashed"
    except subprocess.TimeoutExpired:
        status = "hung"
    wrong = []
    for name, original in originals.items():
        path = os.path.join(run_dir, name)
        if os.path.lexists(path):
            with open(path, "rb") as f:
                if f.read() != original:
                    wrong.append(name)
    wrong += [name for name in os.listdir(run_dir) if name.startswith(".lumox-")]
    shutil.rmtree(run_dir)
    return status, wrong


def sweep(args, level, work):
    data, originals = create_archive(args.program, level, FIXTURES,
                                     os.path.join(work, "l%d" % level))
    rng = random.Random(args.seed * 100 + level)
    flips = args.flips if args.flips is not None else DEFAULT_FLIPS.get(level, 30)
    cases = []
    for i in range(flips):
        bit = rng.randrange(len(data) * 8)
        damaged = bytearray(data)
        damaged[bit // 8] ^= 1 << (bit % 8)
        cases.append(("flips", "byte %d bit %d" % (bit // 8, bit % 8), bytes(damaged)))
    trailer = data.rfind(TRAILER_SIGNATURE)
    if trailer < 0:
        sys.exit("no checksum trailer in the level %d archive" % level)
    lengths = set(range(trailer - CUTS_BEFORE_TRAILER, trailer + 1))
    if args.cut_step > 0:
        lengths.update(range(0, len(data), args.cut_step))
    for length in sorted(lengths):
        what = "cut at %d" % length
        if length == trailer:
            what += " (where the trailer begins)"
        elif length > trailer - CUTS_BEFORE_TRAILER and length < trailer:
            what += " (%d before the trailer)" % (trailer - length)
        cases.append(("cuts", what, data[:length]))

    tally = {kind: {"runs": 0, "exit 0": [], "wrong": [], "wrong, 0": [], "hung": [],
                    "crashed": []}
             for kind in ("flips", "cuts")}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        level_dir = os.path.join(work, "l%d" % level)
        futures = {
            pool.submit(extract, args.program, args.mode, damaged, originals, level_dir,
                        "run%d" % n, args.timeout): (kind, what)
            for n, (kind, what, damaged) in enumerate(cases)
        }
        for future in concurrent.futures.as_completed(futures):
            kind, what = futures[future]
            status, wrong = future.result()
            row = tally[kind]
            row["runs"] += 1
            if status == 0:
                row["exit 0"].append(what)
            if status in ("hung", "crashed"):
                row[status].append(what)
            if wrong:
                row["wrong"].append("%s (%s)" % (what, ", ".join(wrong)))
                if status == 0:
                    row["wrong, 0"].append(what)
    return len(data), tally


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "lumox"))
    parser.add_argument("--levels", type=int, nargs="+", default=[0, 1, 4])
    parser.add_argument("--flips", type=int, help="flips per level (default 150/100/30)")
    parser.add_argument("--cut-step", type=int, default=1, help="0: no cut-offs")
    parser.add_argument("--mode", choices=["extract", "compare", "test"], default="extract")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--timeout", type=float, default=120)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)

    failed = False
    with tempfile.TemporaryDirectory(prefix="lumox-damage-") as work:
        # A copy with its dictionary beside it, so that a rebuild meanwhile changes nothing.
        program = os.path.join(work, "bin", "lumox")
        os.makedirs(os.path.dirname(program))
        shutil.copy2(args.program, program)
        shutil.copy2(os.path.join(os.path.dirname(args.program), DICTIONARY),
                     os.path.dirname(program))
        args.program = program
        for level in args.levels:
            size, tally = sweep(args, level, work)
            for kind, row in tally.items():
                if row["runs"] == 0:
                    continue
                print("level %d, %d-byte archive, %s: %d runs, exit 0: %d, wrong file: %d, "
                      "wrong file with exit 0: %d, hung: %d, crashed: %d"
                      % (level, size, kind, row["runs"], len(row["exit 0"]), len(row["wrong"]),
                         len(row["wrong, 0"]), len(row["hung"]), len(row["crashed"])))
                for key in ("exit 0", "wrong", "hung", "crashed"):
                    for what in sorted(row[key]):
                        print("    %s: %s" % (key, what))
                failed = failed or any(row[k] for k in ("wrong", "hung", "crashed"))
                failed = failed or (kind == "cuts" and bool(row["exit 0"]))
            sys.stdout.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
