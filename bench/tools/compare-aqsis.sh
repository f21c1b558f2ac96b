#!/bin/sh
# Renders RIB scenes with rendrib and with Aqsis in one run, each scene in a scratch copy of its
# folder, and prints a table of wall time, CPU time (user + system) and peak memory per scene:
# rendrib on every core, rendrib on one core (taskset -c 0, -threads 1) and Aqsis, each the
# best of ROUNDS runs, with the ratios. Outside CI: it needs a built Aqsis.
#
#   bench/tools/compare-aqsis.sh BUILD_DIR AQSIS_PREFIX WORK_DIR SCENE.rib...
#
# BUILD_DIR holds tools/rendrib and tools/slc; AQSIS_PREFIX the installed Aqsis (bin/aqsis,
# bin/aqsl, lib/). Shaders: every .sl in the scene's folder and in SHADER_SOURCES (folders,
# ':' between them) is compiled with both compilers into WORK_DIR/shaders. Framebuffer
# displays are written as files, so that no window opens. ROUNDS (default 3) runs per program,
# each stopped after LIMIT seconds (default 300; exit status 124 in the table).
set -u
if [ $# -lt 4 ]; then
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
fi
build=$(cd "$1" && pwd)
aqsis=$(cd "$2" && pwd)
work=$3
shift 3
rounds=${ROUNDS:-3}
mkdir -p "$work/shaders/rendrib" "$work/shaders/aqsis" "$work/scenes"
work=$(cd "$work" && pwd)
export LD_LIBRARY_PATH="$aqsis/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"

compile() { # folder
    for sl in "$1"/*.sl; do
        [ -f "$sl" ] || continue
        (cd "$work/shaders/rendrib" && "$build/tools/slc" "$sl" >/dev/null 2>&1)
        (cd "$work/shaders/aqsis" && "$aqsis/bin/aqsl" "$sl" >/dev/null 2>&1)
    done
}
old_ifs=$IFS
IFS=:
for dir in ${SHADER_SOURCES:-}; do
    IFS=$old_ifs
    compile "$dir"
done
IFS=$old_ifs

# best of the rounds: "wall cpu peakKB status"
timed() { # label command...
    shift
    best=""
    for r in $(seq "$rounds"); do
        /usr/bin/time -f "%e %U %S %M %x" -o "$work/time.txt" timeout "${LIMIT:-300}" "$@" \
            >/dev/null 2>"$work/err.txt"
        line=$(tail -n 1 "$work/time.txt")
        wall=$(echo "$line" | awk '{print $1}')
        cpu=$(echo "$line" | awk '{printf "%.2f", $2 + $3}')
        mem=$(echo "$line" | awk '{print $4}')
        status=$(echo "$line" | awk '{print $5}')
        if [ -z "$best" ] || awk "BEGIN{exit !($cpu < $(echo "$best" | cut -d' ' -f2))}"; then
            best="$wall $cpu $mem $status"
        fi
    done
    echo "$best"
}

printf '%-28s | %18s | %18s | %18s | %11s | %11s\n' scene "rendrib wall/cpu" "1 core wall/cpu" \
    "aqsis wall/cpu" "wall ratio" "cpu ratio"
for scene in "$@"; do
    src=$(cd "$(dirname "$scene")" && pwd)
    name=$(basename "$scene")
    compile "$src"
    for who in rendrib aqsis; do
        rm -rf "$work/scenes/$who"
        cp -r "$src" "$work/scenes/$who"
        sed -i 's/"framebuffer"/"file"/g' "$work/scenes/$who/$name"
    done
    cd "$work/scenes/rendrib" || exit 1
    all=$(timed rendrib "$build/tools/rendrib" -shaders "$work/shaders/rendrib:@" "$name")
    one=$(timed rendrib taskset -c 0 "$build/tools/rendrib" -threads 1 \
        -shaders "$work/shaders/rendrib:@" "$name")
    cd "$work/scenes/aqsis" || exit 1
    aq=$(AQSIS_SHADER_PATH="$work/shaders/aqsis:@" timed aqsis "$aqsis/bin/aqsis" "$name")
    set -- $all
    rw=$1 rc=$2 rs=$4
    set -- $one
    ow=$1 oc=$2
    set -- $aq
    aw=$1 ac=$2 as=$4
    printf '%-28s | %8s %9s | %8s %9s | %8s %9s | %11s | %11s%s\n' "$name" "$rw" "$rc" "$ow" "$oc" \
        "$aw" "$ac" "$(awk "BEGIN{printf \"%.2f\", $rw / ($aw > 0 ? $aw : 0.01)}")" \
        "$(awk "BEGIN{printf \"%.2f\", $rc / ($ac > 0 ? $ac : 0.01)}")" \
        "$( [ "$rs" = 0 ] && [ "$as" = 0 ] || echo "  (exit rendrib $rs, aqsis $as)")"
    cd "$work" || exit 1
done
uptime
