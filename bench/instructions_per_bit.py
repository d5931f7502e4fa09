#!/usr/bin/env python3
"""Per-bit cost of the model: cachegrind instructions per coded bit, and book1 beside zpaq.

Two measurements, both at levels 2, 4 and 8 unless --levels says otherwise:

1. Instructions per coded bit, counted by `valgrind --tool=cachegrind` (a count that does not
   depend on the machine's noise). Every run of lumox first primes its model on the dictionary,
   a fixed cost; so each level is run twice, on the first 200 KB of calgary/book1 and on its
   first 1 KB, and the difference in instructions is divided by the difference in coded bits
   (8 per byte that the coder sees, that is per byte after the text transform, as the program's
   own statistics line reports it). Each of these runs gets an empty model cache, so that both
   runs of a level prime the model the same way.
2. Whole-process wall time for calgary/book1, compress and extract, for lumox at each level
   and for zpaq -method 4 and -method 5 (one thread), median of 3 rounds, the programs
   interleaved within each round so that a slow spell of the machine hits them all alike.
   lumox runs with a model cache of its own, filled by one untimed run per level first, so the
   times are those of a run that loads the primed model rather than priming it.
   Compare the ratios within one run, not absolute seconds across runs.

Both take kernel forms (LUMOX_KERNELS): --kernels times each level once per form, interleaved in
the same rounds; --count-kernels counts each (default avx2: cachegrind cannot run AVX-512 code).
--baseline times a second build (say, of main) in the same rounds, so that a change is judged by
ratios that one slow spell of the machine cannot skew; it is counted too unless --no-instructions.

    bench/instructions_per_bit.py                      # both, levels 2 4 8
    bench/instructions_per_bit.py --kernels scalar sse2 avx2 avx512 --count-kernels scalar sse2 avx2
    bench/instructions_per_bit.py --levels 4 --no-times
    bench/instructions_per_bit.py --no-instructions --rounds 5
    bench/instructions_per_bit.py --keep DIR           # keep cachegrind.out files (cg_annotate)
    bench/instructions_per_bit.py --baseline ../main-build/lumox --kernels avx2 avx512

Cachegrind runs the levels in parallel (--jobs, default 3); level 8 needs about 1.8 GB each.
"""
import argparse
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# The benchmark corpus: $LUMOX_CORPUS, else ../shared/corpus beside the source tree.
CORPUS = os.environ.get("LUMOX_CORPUS", os.path.join(ROOT, "..", "shared", "corpus"))
BOOK1 = os.path.join(CORPUS, "calgary", "book1")

LONG_BYTES = 200 * 1024
SHORT_BYTES = 1024

# The statistics line per file: "<size>\t<name>: -> <transformed size> (text) ... -> <coded>".
TRANSFORMED = re.compile(rb"^\d+\t[^\n]*?: -> (\d+) \(text\)", re.M)
INSTRUCTIONS = re.compile(rb"I\s+refs:\s+([\d,]+)")


def coded_bytes(stdout, size):
    """Bytes the coder sees for a one-file archive: after the transform when it is kept."""
    m = TRANSFORMED.search(stdout)
    return int(m.group(1)) if m else size


def with_kernels(env, form):
    """env with LUMOX_KERNELS set to `form` (None: the program's own choice)."""
    env = dict(env)
    if form:
        env["LUMOX_KERNELS"] = form
    else:
        env.pop("LUMOX_KERNELS", None)
    return env


def cachegrind(program, level, form, text, work, keep):
    """(instructions, coded bytes) of a one-file archive of `text` at `level`."""
    size = len(text)
    # Its own directory per run: lumox writes a throw-away file into the current directory.
    run = tempfile.mkdtemp(prefix="run-", dir=work)
    with open(os.path.join(run, "book1"), "wb") as f:
        f.write(text)
    out_file = os.path.join(keep or run, "cachegrind.out.l%d.%s.%d" % (level, form, size))
    env = with_kernels(dict(os.environ, LUMOX_CACHE_DIR=os.path.join(run, "cache")), form)
    proc = subprocess.run(
        ["valgrind", "--tool=cachegrind", "--cache-sim=no", "--cachegrind-out-file=" + out_file,
         program, "-%d" % level, "a.lmx", "book1"],
        cwd=run, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    m = INSTRUCTIONS.search(proc.stderr)
    if not m:
        sys.exit("no instruction count from cachegrind:\n" + proc.stderr.decode(errors="replace"))
    return int(m.group(1).replace(b",", b"")), coded_bytes(proc.stdout + proc.stderr, size)


def measure_instructions(program, levels, forms, jobs, keep, work):
    with open(BOOK1, "rb") as f:
        text = f.read(LONG_BYTES)
    tasks = [(level, form, size) for level in levels for form in forms
             for size in (LONG_BYTES, SHORT_BYTES)]
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {t: pool.submit(cachegrind, program, t[0], t[1], text[:t[2]], work, keep)
                   for t in tasks}
        results = {t: f.result() for t, f in futures.items()}
    print("instructions per coded bit (cachegrind; first %d KB of book1 minus its first %d KB)"
          % (LONG_BYTES // 1024, SHORT_BYTES // 1024))
    print("%-6s %-8s %16s %12s %12s" % ("level", "kernels", "instructions", "coded bits",
                                        "per bit"))
    for level in levels:
        for form in forms:
            (i1, c1) = results[(level, form, LONG_BYTES)]
            (i0, c0) = results[(level, form, SHORT_BYTES)]
            bits = 8 * (c1 - c0)
            print("%-6d %-8s %16d %12d %12.0f" % (level, form, i1 - i0, bits, (i1 - i0) / bits),
                  flush=True)


# What is timed: wall seconds, or (--cpu) the child's user and system CPU seconds, which a
# machine loaded past its cores inflates less than the wall time.
CPU_TIME = False


def timed(command, cwd, env=None):
    start = time.monotonic()
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    if CPU_TIME:
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return time.monotonic() - start


def lumox_round(program, level, form, work):
    """(compress s, extract s) of book1 at `level`, checking the restored bytes. `work` is the
    program's own: its model cache is kept there."""
    src = os.path.join(work, "src")
    os.makedirs(src, exist_ok=True)
    shutil.copyfile(BOOK1, os.path.join(src, "book1"))
    archive = os.path.join(work, "a.lmx")
    if os.path.exists(archive):
        os.remove(archive)
    env = with_kernels(dict(os.environ, LUMOX_CACHE_DIR=os.path.join(work, "cache")), form)
    t1 = timed([program, "-%d" % level, archive, "book1"], src, env)
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    t2 = timed([program, archive], out, env)
    with open(BOOK1, "rb") as a, open(os.path.join(out, "book1"), "rb") as b:
        if a.read() != b.read():
            sys.exit("lumox -%d did not restore book1" % level)
    return t1, t2


def zpaq_round(method, work):
    archive = os.path.join(work, "a.zpaq")
    if os.path.exists(archive):
        os.remove(archive)
    src = os.path.dirname(os.path.abspath(BOOK1))
    t1 = timed(["zpaq", "a", archive, "book1", "-method", str(method), "-threads", "1"], src)
    out = os.path.join(work, "zout")
    shutil.rmtree(out, ignore_errors=True)
    t2 = timed(["zpaq", "x", archive, "-to", out, "-threads", "1"], work)
    return t1, t2


def measure_times(programs, levels, forms, rounds, work):
    """programs: (label, path) pairs, the first the one measured; each gets its own model cache."""
    names, runs = [], []
    for label, program in programs:
        own = os.path.join(work, label or "program")
        os.makedirs(own, exist_ok=True)
        for level in levels:
            lumox_round(program, level, forms[0], own)  # fills the model cache for this level
        for level in levels:
            for form in forms:
                names.append(("%s lumox -%d %s" % (label, level, form or "")).strip())
                runs.append(lambda p=program, lv=level, f=form, w=own: lumox_round(p, lv, f, w))
    names += ["zpaq -m4", "zpaq -m5"]
    runs += [lambda: zpaq_round(4, work), lambda: zpaq_round(5, work)]
    samples = {name: ([], []) for name in names}
    for _ in range(rounds):
        for name, run in zip(names, runs):
            t1, t2 = run()
            samples[name][0].append(t1)
            samples[name][1].append(t2)
    median = {name: (statistics.median(c), statistics.median(d))
              for name, (c, d) in samples.items()}
    ref = median["zpaq -m5"]
    print("book1 whole-process %s seconds, median of %d interleaved rounds"
          % ("CPU" if CPU_TIME else "wall", rounds))
    print("%-22s %9s %9s %12s %12s" % ("", "compress", "extract", "c / zpaq-m5", "x / zpaq-m5"))
    for name in names:
        c, d = median[name]
        print("%-22s %9.2f %9.2f %12.2f %12.2f" % (name, c, d, c / ref[0], d / ref[1]))
    if len(programs) > 1:
        print("ratio to the baseline (compress, extract)")
        for level in levels:
            for form in forms:
                tail = "lumox -%d %s" % (level, form or "")
                c, d = median[tail.strip()]
                bc, bd = median[("base " + tail).strip()]
                print("%-22s %9.3f %9.3f" % (tail, c / bc, d / bd))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "lumox"))
    parser.add_argument("--levels", type=int, nargs="+", default=[2, 4, 8])
    parser.add_argument("--jobs", type=int, default=3, help="cachegrind runs at once")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--kernels", nargs="+", default=[None],
                        help="kernel forms to time (LUMOX_KERNELS); default: the program's own")
    parser.add_argument("--count-kernels", nargs="+", default=["avx2"],
                        help="kernel forms to count with cachegrind (not avx512)")
    parser.add_argument("--baseline", help="a second lumox to time (and count) beside it")
    parser.add_argument("--cpu", action="store_true",
                        help="time CPU seconds (user + system) instead of wall seconds")
    parser.add_argument("--keep", help="directory for the cachegrind output files")
    parser.add_argument("--no-instructions", action="store_true")
    parser.add_argument("--no-times", action="store_true")
    args = parser.parse_args()

    program = os.path.abspath(args.program)
    global CPU_TIME
    CPU_TIME = args.cpu
    if not os.path.exists(BOOK1):
        sys.exit("needs calgary/book1 of the corpus: set LUMOX_CORPUS (tried %s)"
                 % os.path.abspath(BOOK1))
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
        args.keep = os.path.abspath(args.keep)
    programs = [("", program)]
    print("program: %s" % program)
    if args.baseline:
        programs.append(("base", os.path.abspath(args.baseline)))
        print("baseline: %s" % programs[1][1])
    with tempfile.TemporaryDirectory(prefix="lumox-ipb-") as work:
        if not args.no_instructions:
            for label, path in programs:
                if label:
                    print(label)
                keep = os.path.join(args.keep, label) if args.keep and label else args.keep
                if keep:
                    os.makedirs(keep, exist_ok=True)
                measure_instructions(path, args.levels, args.count_kernels, args.jobs, keep, work)
        if not args.no_times:
            measure_times(programs, args.levels, args.kernels, args.rounds, work)


if __name__ == "__main__":
    main()
