#!/usr/bin/env python3
"""What coding independent segments costs in size, by segment size and level.

Each segment is coded by a model started afresh from the primed state, so it loses what the
model would have learnt from the bytes before it. This script approximates that loss without the
segmented form: the sample is cut into pieces of each size and every piece is packed as an archive
of its own (the model cache makes each start from the primed model, as a segment does); the sum of
their sizes is compared with one archive of the whole sample.

  bench/segment_size.py --lumox build/lumox --sample FILE --levels 2 4 --sizes 1 2 4 8 [-j 6]

Sizes are in MiB. The sample should hold what the archive will: a mix of text, sources and
binaries, in the order the list puts them (text first). bench/mixed_tree.sh builds a tree; the
sample here is a few MiB of each of its kinds laid end to end (see --make-sample).
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

MIB = 1 << 20


def pack(lumox, level, data, workdir, env):
    """The size of a lumox archive of `data` at `level`, as one file."""
    fd, name = tempfile.mkstemp(dir=workdir)
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    archive = name + ".lmx"
    subprocess.run([lumox, f"-{level}", archive, name], cwd=workdir, env=env, check=True,
                   stdout=subprocess.DEVNULL)
    size = os.path.getsize(archive)
    os.unlink(archive)
    os.unlink(name)
    return size


def make_sample(tree, out, per_kind):
    """A few MiB of each kind of the mixed tree, end to end, text first."""
    kinds = ["changelogs.txt", "perl", "html", "headers", "bin"]
    with open(out, "wb") as sample:
        for kind in kinds:
            path = os.path.join(tree, kind)
            files = [path] if os.path.isfile(path) else sorted(
                os.path.join(d, f) for d, _, fs in os.walk(path) for f in fs)
            left = per_kind
            for name in files:
                if left <= 0:
                    break
                with open(name, "rb") as f:
                    data = f.read(left)
                sample.write(data)
                left -= len(data)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--lumox", required=True)
    p.add_argument("--sample", required=True)
    p.add_argument("--make-sample", metavar="TREE", help="build the sample from this tree first")
    p.add_argument("--per-kind", type=float, default=4, help="MiB of each kind (--make-sample)")
    p.add_argument("--levels", type=int, nargs="+", default=[2, 4])
    p.add_argument("--sizes", type=float, nargs="+", default=[0.5, 1, 2, 4, 8])
    p.add_argument("-j", type=int, default=6)
    p.add_argument("--cache", default=tempfile.gettempdir() + "/segment-size-cache")
    args = p.parse_args()
    lumox = os.path.abspath(args.lumox)
    if args.make_sample:
        make_sample(args.make_sample, args.sample, int(args.per_kind * MIB))
    with open(args.sample, "rb") as f:
        sample = f.read()
    env = dict(os.environ, LUMOX_CACHE_DIR=args.cache)
    with tempfile.TemporaryDirectory() as workdir:
        for level in args.levels:
            pack(lumox, level, b"prime the cache\n", workdir, env)  # one priming, then loads
            # What an archive holds besides its coded data (header, list, checksums), which a
            # segment does not repeat.
            overhead = pack(lumox, level, b"", workdir, env)
            with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
                whole = pool.submit(pack, lumox, level, sample, workdir, env)
                runs = {}
                for size in args.sizes:
                    step = int(size * MIB)
                    pieces = [sample[i:i + step] for i in range(0, len(sample), step)]
                    runs[size] = [pool.submit(pack, lumox, level, piece, workdir, env)
                                  for piece in pieces]
                whole = whole.result()
                print(f"level {level}: sample {len(sample)} bytes, one archive {whole} bytes")
                print("  segment MiB  pieces  archive bytes  loss")
                for size, futures in runs.items():
                    total = sum(f.result() for f in futures) - (len(futures) - 1) * overhead
                    print(f"  {size:11g}  {len(futures):6d}  {total:13d}  "
                          f"{100.0 * (total - whole) / whole:+.2f}%")
                sys.stdout.flush()


if __name__ == "__main__":
    main()
