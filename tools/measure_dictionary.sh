#!/bin/sh
# Measures a candidate dictionary: archive sizes of the English corpus files, each packed
# alone, with the dictionary beside the program (the text transform uses it) and without
# (only priming uses it, read from the current directory).
#
#   tools/measure_dictionary.sh LUMOX DICTIONARY [LEVEL...]      (levels default to 4 8)
#
# Prints "file level with-dictionary without-dictionary" lines and a total per level.
# Runs at most LUMOX_JOBS (default 4) archivers at once; level 8 takes about 2 GB each.
# LUMOX_MODES="without" measures priming alone (its "with" column then repeats it).
# LUMOX_FILES lists other files, relative to LUMOX_CORPUS (default ../shared/corpus).
set -eu

[ $# -ge 2 ] || { echo "usage: $0 LUMOX DICTIONARY [LEVEL...]" >&2; exit 2; }
lumox=$(realpath "$1")
dictionary=$(realpath "$2")
shift 2
levels=${*:-4 8}
jobs=${LUMOX_JOBS:-4}
corpus=${LUMOX_CORPUS:-$(cd "$(dirname "$0")/../.." && pwd)/shared/corpus}
files=${LUMOX_FILES:-"canterbury/alice29.txt canterbury/asyoulik.txt canterbury/lcet10.txt
canterbury/plrabn12.txt calgary/book1 calgary/book2 calgary/paper1 calgary/paper2
calgary/paper3 calgary/paper4 calgary/paper5 calgary/paper6 calgary/news calgary/bib"}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program looks for its dictionaries in its own directory: one copy of it sits beside the
# candidate, another alone.
mkdir "$work/with" "$work/without"
cp "$lumox" "$work/with/lumox"
cp "$lumox" "$work/without/lumox"
cp "$dictionary" "$work/with/temp_QNDR_dict1.dic"

# One job: pack FILE at LEVEL in a scratch dir primed by the candidate, keep the size.
job='
    key=$(echo "$3" | tr / _)
    dir="$work/run-$1-$2-$key"
    mkdir "$dir"
    cp "$dictionary" "$dir/temp_QNDR_dict1.dic"
    cp "$corpus/$3" "$dir/input"
    (cd "$dir" && "$work/$1/lumox" "-$2" out.lmx input >/dev/null 2>&1)
    wc -c < "$dir/out.lmx" > "$work/size-$1-$2-$key"
    rm -rf "$dir"
'
export work dictionary corpus
for level in $levels; do
    for file in $files; do
        for mode in ${LUMOX_MODES:-with without}; do echo "$mode $level $file"; done
    done
done | xargs -P "$jobs" -L 1 sh -c "$job" job

for level in $levels; do
    totalWith=0
    totalWithout=0
    for file in $files; do
        key=$(echo "$file" | tr / _)
        without=$(cat "$work/size-without-$level-$key" 2>/dev/null || echo 0)
        with=$(cat "$work/size-with-$level-$key" 2>/dev/null || echo "$without")
        totalWith=$((totalWith + with))
        totalWithout=$((totalWithout + without))
        echo "$(basename "$file") $level $with $without"
    done
    echo "total $level $totalWith $totalWithout"
done
