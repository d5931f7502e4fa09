#!/bin/sh
# Builds the two inputs of the threads benchmark from files installed on a Debian system, the
# same way on every run of the same system:
#   OUT/tree/   a mixed tree of about 50 MB: English text (decompressed documentation), C and
#               C++ headers, Perl modules, HTML pages and a few executables;
#   OUT/text64  one file of 64 MiB of English text (the decompressed documentation, in order).
# Usage: bench/mixed_tree.sh OUT
set -eu
out=${1:?usage: bench/mixed_tree.sh OUT}
rm -rf "$out/tree" "$out/text64"
mkdir -p "$out/tree"

# Copies the regular files that `find DIR ...` names, in sorted order, until BUDGET bytes.
take() {
    budget=$1 dir=$2 dest=$3
    shift 3
    mkdir -p "$out/tree/$dest"
    find "$dir" -type f "$@" -printf '%s %P\n' | LC_ALL=C sort -k2 |
        awk -v budget="$budget" '{ if (sum + $1 > budget) exit; sum += $1; sub(/^[0-9]+ /, ""); print }' |
        while IFS= read -r name; do
            mkdir -p "$out/tree/$dest/$(dirname "$name")"
            cp "$dir/$name" "$out/tree/$dest/$name"
        done
}

# Documentation text: the changelogs and manuals Debian ships compressed, decompressed.
docs() {
    find /usr/share/doc -type f -name '*.gz' -printf '%P\n' | LC_ALL=C sort |
        while IFS= read -r name; do zcat "/usr/share/doc/$name" 2>/dev/null || true; done
}

docs | head -c 16000000 >"$out/tree/changelogs.txt"
take 14000000 /usr/include/c++ headers/c++
take 5000000 /usr/include/linux headers/linux
take 8000000 /usr/share/perl perl
take 6000000 /usr/share/doc html -name '*.html'
mkdir -p "$out/tree/bin"
for binary in /usr/bin/ninja /usr/bin/make /usr/lib/x86_64-linux-gnu/libstdc++.so.6 /usr/bin/cmake; do
    [ -f "$binary" ] && cp -L "$binary" "$out/tree/bin/"
done
docs | head -c 67108864 >"$out/text64"
du -sb "$out/tree" "$out/text64"
