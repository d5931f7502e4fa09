"""Builds lumox's short dictionary for program source and markup, temp_QNDR_dict_sh_code.dic
(make_dictionary.py --language code calls build()).

A short dictionary is loaded together with a main one: its words take the word numbers 1, 2,
... and the main dictionary's words follow, a word already listed keeping its first number.
So this one lists the words of C, Python and HTML, the English words that comments and text
in them use most among them, ranked by the mean of their relative frequencies in the three
(a word of one genre only, "self" or "href", ranks by what it is worth there). The detector
chooses it for a file whose sampled words hit its first 250 words clearly more often than the
main dictionary's (text/TextDetector.cpp); dict/README.md gives the measurements.

Sources, below --root (tools/make_dictionary.sh unpacks the packages there):
- C: the headers of the C library and of the kernel's interface (libc6-dev, linux-libc-dev);
- Python: the standard library's modules (libpython3.11-stdlib), less argparse and typing,
  kept for measuring, and less the modules of compressors and archivers;
- HTML: The Debian Administrator's Handbook in English (debian-handbook).
"""

import collections
import glob
import os
import sys

import language_dictionary

CODE_WORDS = 4000
CHARSET_LINES = 12

# Kept out of the Python source: held out for measuring, or compressors' and archivers' code.
PYTHON_LEFT_OUT = {"argparse", "typing", "gzip", "bz2", "lzma", "zipfile", "tarfile",
                   "zipimport", "_compression", "zipapp", "shutil"}

SOURCES = {
    "c": ("usr/include/**/*.h", lambda name: True),
    "python": ("usr/lib/python3.11/*.py",
               lambda name: os.path.basename(name)[:-3] not in PYTHON_LEFT_OUT),
    "html": ("usr/share/doc/debian-handbook/html/en-US/*.html", lambda name: True),
}


def relative_counts(root, pattern, keep, tokenizer):
    files = sorted(p for p in glob.glob(os.path.join(root, pattern), recursive=True)
                   if os.path.isfile(p) and keep(p))
    if not files:
        sys.exit(f"make_dictionary: no {pattern} below {root}; tools/make_dictionary.sh "
                 "fetches the packages")
    counter = collections.Counter()
    for path in files:
        with open(path, "rb") as f:
            counter.update(tokenizer.words(f.read()))
    total = sum(counter.values())
    return {w: c / total for w, c in counter.items()}, len(files), total


def build(root, out):
    tokenizer = language_dictionary.Tokenizer("")
    frequencies = []
    for name, (pattern, keep) in SOURCES.items():
        frequency, files, tokens = relative_counts(root, pattern, keep, tokenizer)
        frequencies.append(frequency)
        print(f"  {name}: {files} files, {tokens} tokens, {len(frequency)} distinct")
    words = set().union(*frequencies)
    # Integer scores, ties to the bytes: the same packages give the same file.
    score = {w: int(round(1e9 * sum(f.get(w, 0.0) for f in frequencies) / len(frequencies)))
             for w in words}
    ranked = sorted(words, key=lambda w: (-score[w], w))[:CODE_WORDS]
    body = (b"%d\n" % len(ranked) + b"\n" * CHARSET_LINES +
            b"".join(w + b"\n" for w in ranked))
    with open(out, "wb") as f:
        f.write(body)
    print(f"{out}: program source and markup, {len(ranked)} words, {len(body)} bytes")
    return body
