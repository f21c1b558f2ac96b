#!/usr/bin/env bash
# The editor benchmarks and the programs they are compared with, in one run on the same 100 MiB
# scene, each benchmark right beside its comparison: BM_OpenFile and BM_OpenHighlighted/1 beside
# vim (open), BM_SaveFile beside cp + sync (save), BM_ReplaceAll/0 beside sed (replace all),
# BM_StartToIdle beside SciTE (start to idle and resident size once idle, both under Xvfb, on the
# scene and on 100 MiB of 62-byte lines).
# Usage: bench/compare.sh [BUILD_DIR] [WORK_DIR] [ROUNDS]
#        (defaults: build, /tmp/lumenfold-compare, 3; the table gives the median of the rounds)
# Needs vim, sed, scite, xvfb-run, python3 and GNU time (/usr/bin/time).
set -euo pipefail

build=$(realpath "${1:-build}")
work=${2:-/tmp/lumenfold-compare}
rounds=${3:-3}
mkdir -p "$work"
scene=$work/scene.rib
export LUMENFOLD_BENCH_FILE=$scene
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

[ -s "$scene" ] || "$build/bench/search/bench_search" --write-rib="$scene"
cat "$scene" >/dev/null # in the page cache for everybody

# Median wall time in ms of N runs of a shell command, and the largest peak RSS in MB.
median_ms() {
    local runs=$1
    shift
    local times=() peak=0 t0 t1 kb
    for ((i = 0; i < runs; i++)); do
        t0=$(date +%s%N)
        kb=$(/usr/bin/time -f %M sh -c "$*" 2>&1 >/dev/null | tail -1)
        t1=$(date +%s%N)
        times+=($(((t1 - t0) / 1000000)))
        ((kb > peak)) && peak=$kb
    done
    echo "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p") $((peak / 1024))"
}

bench() { # output name, program, filter
    "$build/bench/$2" --benchmark_filter="$3" --benchmark_format=console \
        --benchmark_out="$work/$1.json" --benchmark_out_format=json | grep '^BM_'
}

for ((round = 1; round <= rounds; round++)); do
    echo "== round $round"
    bench "$round-bench_editor" editor/bench_editor 'BM_OpenFile'
    bench "$round-bench_language" editor/bench_language 'BM_OpenHighlighted/1'
    read -r vim_ms vim_mb < <(median_ms 5 "vim -u NONE -es +q '$scene'")
    echo "vim -u NONE -es +q: $vim_ms ms, peak $vim_mb MB"
    bench "$round-bench_save" editor/bench_editor 'BM_SaveFile'
    read -r cp_ms _ < <(median_ms 5 "rm -f '$work/copy.rib'; cp '$scene' '$work/copy.rib' && sync '$work/copy.rib'")
    echo "cp + sync: $cp_ms ms"
    bench "$round-bench_search" search/bench_search 'BM_ReplaceAll/0'
    read -r sed_ms _ < <(median_ms 3 "sed 's/At/Xy/g' '$scene' > '$work/sed-out.rib'")
    echo "sed 's/At/Xy/g' to a file: $sed_ms ms"
    LUMENFOLD_BENCH_COMPARE=scite xvfb-run -a -s '-screen 0 1280x1024x24' \
        env -u QT_QPA_PLATFORM "$build/bench/app/bench_startup" --benchmark_format=console \
        --benchmark_out="$work/$round-bench_startup.json" --benchmark_out_format=json | grep '^BM_'
    echo "$vim_ms $cp_ms $sed_ms" >"$work/$round-tools.txt"
    rm -f "$work/copy.rib" "$work/sed-out.rib"
done

python3 - "$work" "$rounds" <<'EOF'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
def load(round):
    runs = {}
    for name in ("bench_editor", "bench_save", "bench_language", "bench_search", "bench_startup"):
        for b in json.load(open(f"{work}/{round}-{name}.json"))["benchmarks"]:
            runs[b["name"]] = b
    vim, cp, sed = map(float, open(f"{work}/{round}-tools.txt").read().split())
    def ms(name):
        b = runs[name]
        return b["real_time"] * {"ms": 1, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
    ours, scite = "BM_StartToIdle/0/iterations:3/manual_time", "BM_StartToIdleOf/scite/0/iterations:3/manual_time"
    ours1, scite1 = "BM_StartToIdle/1/iterations:3/manual_time", "BM_StartToIdleOf/scite/1/iterations:3/manual_time"
    return [
        ("open (BM_OpenFile)", ms("BM_OpenFile/iterations:5/real_time"), "vim", vim, 0.5),
        ("open .rib highlighted (BM_OpenHighlighted/1)", ms("BM_OpenHighlighted/1/iterations:3/real_time"), "vim", vim, 0.5),
        ("save (BM_SaveFile)", ms("BM_SaveFile/iterations:5"), "cp + sync", cp, 1.0),
        ("replace all (BM_ReplaceAll/0)", ms("BM_ReplaceAll/0/iterations:1"), "sed", sed, 0.5),
        ("start to idle (BM_StartToIdle)", ms(ours), "SciTE", ms(scite), 0.7),
        ("resident at idle, MB", runs[ours]["rss_MB"], "SciTE", runs[scite]["rss_MB"], 0.7),
        ("start to idle, 62-byte lines (BM_StartToIdle/1)", ms(ours1), "SciTE", ms(scite1), 0.7),
        ("resident at idle, 62-byte lines, MB", runs[ours1]["rss_MB"], "SciTE", runs[scite1]["rss_MB"], 0.7),
        ("replace all: extra peak / document", runs["BM_ReplaceAll/0/iterations:1"]["peak_extra_per_doc"], "", 1.0, 2.0),
    ]
table = [load(r) for r in range(1, rounds + 1)]
print(f"| step | ours | theirs | ratio | goal |   (median of {rounds} rounds; ratios per round)")
print("|---|---|---|---|---|")
for i, (step, _, who, _, goal) in enumerate(table[0]):
    ours = statistics.median(t[i][1] for t in table)
    theirs = statistics.median(t[i][3] for t in table)
    ratios = [t[i][1] / t[i][3] for t in table]
    if who:
        print(f"| {step} | {ours:.0f} | {who} {theirs:.0f} | {statistics.median(ratios):.2f} "
              f"({', '.join(f'{r:.2f}' for r in ratios)}) | <= {goal} |")
    else:
        print(f"| {step} | {ours:.3f} | | | < {goal} |")
EOF
