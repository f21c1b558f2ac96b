#!/bin/sh
# Compiles every .sl of the given folders with two slc builds and reports each source whose
# results differ: the .slc files written (byte for byte), stdout, stderr and the exit code.
# For changes inside the compiler that must not change what it writes (a reference build of
# main against a branch).
#
#   bench/tools/compare-slc.sh REFERENCE_SLC NEW_SLC WORK_DIR FOLDER...
#
# Each source is compiled from its own folder with -I for that folder and for every folder in
# INCLUDES (':' between them). Prints one line per differing source and a summary; the exit
# code is 1 when anything differs.
set -u
if [ $# -lt 4 ]; then
    sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
fi
ref=$(realpath "$1")
new=$(realpath "$2")
work=$3
shift 3
mkdir -p "$work"
work=$(realpath "$work")
total=0
differ=0
includes=""
old_ifs=$IFS
IFS=:
for dir in ${INCLUDES:-}; do
    includes="$includes -I $(realpath "$dir")"
done
IFS=$old_ifs
for folder in "$@"; do
    for sl in $(find "$folder" -name '*.sl' | sort); do
        sl=$(realpath "$sl")
        total=$((total + 1))
        for who in ref new; do
            rm -rf "$work/$who"
            mkdir -p "$work/$who"
            bin=$ref
            [ "$who" = new ] && bin=$new
            # shellcheck disable=SC2086
            (cd "$work/$who" && "$bin" -I "$(dirname "$sl")" $includes "$sl" >stdout.txt \
                2>stderr.txt; echo $? >status.txt)
        done
        if ! diff -r "$work/ref" "$work/new" >"$work/diff.txt"; then
            differ=$((differ + 1))
            echo "differs: $sl"
            head -n 20 "$work/diff.txt"
        fi
    done
done
echo "$total sources, $differ differ"
[ "$differ" -eq 0 ]
