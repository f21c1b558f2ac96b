#!/bin/sh
# Prints one line per .sl of the given folders: a SHA-256 digest of what slc makes of it (the
# .slc files written, stdout, stderr and the exit code) and the source's path as given. Run
# from the repository's top folder over our own shaders and compare with the recorded digests,
# to see that a change inside the compiler leaves its output alone:
#
#   bench/tools/slc-digests.sh build/tools/slc tools/shaders examples/shaders |
#       diff bench/tools/slc-digests.txt -
#
# A change that means to alter the output records the new digests the same way.
set -u
if [ $# -lt 2 ]; then
    sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
fi
slc=$(realpath "$1")
shift
here=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for folder in "$@"; do
    for sl in $(find "$folder" -name '*.sl' | sort); do
        rm -rf "$work/out"
        mkdir "$work/out"
        (cd "$work/out" && "$slc" -I "$here/$(dirname "$sl")" "$here/$sl" >stdout.txt \
            2>stderr.txt; echo $? >status.txt)
        sed -i "s|$here/||g" "$work/out/stdout.txt" "$work/out/stderr.txt"
        digest=$(cd "$work/out" && for f in $(ls | sort); do echo "== $f"; cat "$f"; done |
            sha256sum | cut -d' ' -f1)
        echo "$digest  $sl"
    done
done
