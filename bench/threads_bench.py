#!/usr/bin/env python3
"""The one-stream form against the segmented form on N threads, whole process, in one run.

For each input and level, the one-stream archive (no -T) and the segmented one (-TN) are
created and extracted in turn, round after round (interleaved, so that the load of a shared
machine falls on both alike); the table gives the median wall time of each, the archive size,
the peak resident memory of the process (/usr/bin/time %M) and the ratios. Peers in the same run:
zpaq -method 5 and tar | xz -9 -TN. --scaling adds the segmented form's times for each N.

    bench/mixed_tree.sh /tmp/tb                          # the inputs: tree/ and text64
    bench/threads_bench.py --lumox build/lumox --inputs /tmp/tb/tree /tmp/tb/text64 \\
        --levels 4 2 --threads 8 --rounds 1 --peers --scaling 1 2 4 8 14 --scaling-level 2

The load of the machine (uptime) is printed before and after: compare the ratios of one run.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

TIME = "/usr/bin/time"


def timed(argv, cwd, env=None, shell=False):
    """Wall seconds and peak resident KB of one command (whole process tree's largest)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        command = [TIME, "-o", report.name, "-f", "%e %M"]
        command += ["sh", "-c", argv] if shell else argv
        subprocess.run(command, cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        seconds, kilobytes = report.read().split()[-2:]
    return float(seconds), int(kilobytes)


def input_bytes(path):
    if os.path.isfile(path):
        return os.path.getsize(path)
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(path) for f in fs)


class Lumox:
    def __init__(self, program, cache):
        self.program = os.path.abspath(program)
        self.env = dict(os.environ, LUMOX_CACHE_DIR=cache)

    def prime(self, level, work):
        """Fills the model cache for `level`, so that no timed run trains the model."""
        small = os.path.join(work, "prime.txt")
        with open(small, "w") as f:
            f.write("the model cache\n")
        subprocess.run([self.program, f"-{level}", "prime.lmx", "prime.txt"], cwd=work,
                       env=self.env, check=True, stdout=subprocess.DEVNULL)
        os.unlink(os.path.join(work, "prime.lmx"))
        os.unlink(small)

    def create_and_extract(self, source, level, threads, work):
        """(create s, create KB, extract s, extract KB, archive bytes); threads None: one stream."""
        archive = os.path.join(work, "a.lmx")
        out = os.path.join(work, "out")
        for stale in (archive,):
            if os.path.exists(stale):
                os.unlink(stale)
        shutil.rmtree(out, ignore_errors=True)
        os.mkdir(out)
        option = [] if threads is None else [f"-T{threads}"]
        parent, name = os.path.split(os.path.abspath(source))
        create = timed([self.program, f"-{level}"] + option + [archive, name], parent, self.env)
        size = os.path.getsize(archive)
        extract = timed([self.program, "-C", out] + option + [archive], work, self.env)
        check = subprocess.run(["diff", "-r", "-q", source, os.path.join(out, name)]
                               if os.path.isdir(source) else
                               ["cmp", "-s", source, os.path.join(out, name)])
        if check.returncode != 0:
            sys.exit(f"threads_bench: {source} did not come back whole")
        shutil.rmtree(out)
        os.unlink(archive)
        return create + extract + (size,)


def peers(source, threads, work):
    """(name, create s, create KB, extract s, extract KB, bytes) for zpaq -m5 and xz -9 -TN."""
    parent, name = os.path.split(os.path.abspath(source))
    rows = []
    if shutil.which("zpaq"):
        z = os.path.join(work, "a.zpaq")
        c = timed(["zpaq", "a", z, name, "-method", "5"], parent)
        x = timed(["zpaq", "x", z, "-to", os.path.join(work, "zx")], work)
        rows.append(("zpaq -method 5",) + c + x + (os.path.getsize(z),))
        os.unlink(z)
        shutil.rmtree(os.path.join(work, "zx"), ignore_errors=True)
    x = os.path.join(work, "a.tar.xz")
    c = timed(f"tar cf - '{name}' | xz -9 -T{threads} > '{x}'", parent, shell=True)
    os.mkdir(os.path.join(work, "xx"))
    d = timed(f"xz -d -T{threads} -c '{x}' | tar xf - -C xx", work, shell=True)
    rows.append((f"tar | xz -9 -T{threads}",) + c + d + (os.path.getsize(x),))
    os.unlink(x)
    shutil.rmtree(os.path.join(work, "xx"))
    return rows


def load():
    return open("/proc/loadavg").read().split()[:3]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--lumox", required=True)
    p.add_argument("--inputs", nargs="+", required=True)
    p.add_argument("--levels", type=int, nargs="+", default=[4, 2])
    p.add_argument("--threads", type=int, default=8)
    p.add_argument("--rounds", type=int, default=1)
    p.add_argument("--peers", action="store_true")
    p.add_argument("--scaling", type=int, nargs="*", default=[])
    p.add_argument("--scaling-level", type=int, default=2)
    p.add_argument("--cache", default=os.path.join(tempfile.gettempdir(), "threads-bench-cache"))
    args = p.parse_args()
    lumox = Lumox(args.lumox, args.cache)
    print(f"load before: {' '.join(load())} on {os.cpu_count()} cores")
    with tempfile.TemporaryDirectory() as work:
        for source in args.inputs:
            total = input_bytes(source)
            print(f"\n## {os.path.basename(source)}: {total} bytes")
            print("| form | level | archive bytes | vs one stream | create s | extract s "
                  "| create speed-up | extract speed-up | create MB peak | extract MB peak |")
            print("|---|---|---|---|---|---|---|---|---|---|")
            for level in args.levels:
                lumox.prime(level, work)
                runs = {"one": [], "seg": []}
                for _ in range(args.rounds):
                    runs["one"].append(lumox.create_and_extract(source, level, None, work))
                    runs["seg"].append(lumox.create_and_extract(source, level, args.threads, work))
                med = {k: [statistics.median(r[i] for r in v) for i in range(5)]
                       for k, v in runs.items()}
                one, seg = med["one"], med["seg"]
                for form, m in (("one stream", one), (f"-T{args.threads}", seg)):
                    print(f"| {form} | -{level} | {int(m[4])} | {100 * (m[4] / one[4] - 1):+.2f}% "
                          f"| {m[0]:.1f} | {m[2]:.1f} | {one[0] / m[0]:.2f} | {one[2] / m[2]:.2f} "
                          f"| {m[1] / 1024:.0f} | {m[3] / 1024:.0f} |")
                sys.stdout.flush()
            if args.peers:
                for row in peers(source, args.threads, work):
                    print(f"| {row[0]} | | {row[5]} | | {row[1]:.1f} | {row[3]:.1f} | | "
                          f"| {row[2] / 1024:.0f} | {row[4] / 1024:.0f} |")
            if args.scaling:
                print(f"\nScaling at -{args.scaling_level}:")
                print("| threads | create s | extract s | create speed-up | extract speed-up "
                      "| create MB peak | extract MB peak |")
                print("|---|---|---|---|---|---|---|")
                base = None
                for n in args.scaling:
                    r = lumox.create_and_extract(source, args.scaling_level, n, work)
                    base = base or r
                    print(f"| {n} | {r[0]:.1f} | {r[2]:.1f} | {base[0] / r[0]:.2f} "
                          f"| {base[2] / r[2]:.2f} | {r[1] / 1024:.0f} | {r[3] / 1024:.0f} |")
                    sys.stdout.flush()
    print(f"\nload after: {' '.join(load())}")


if __name__ == "__main__":
    main()
