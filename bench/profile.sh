#!/bin/sh
# Where the instructions of each peer workload go: runs the KESTO version
# under callgrind and prints the total and the functions with the most
# instructions of their own. Slow (about 50 times a plain run); run by hand:
#   bench/profile.sh [workload ...]      (default: all of them)
# Uses a Release build with symbols in build/prof, made when missing.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PROF="$ROOT/build/prof"
TOP=${TOP:-8}
if [ ! -f "$PROF/build.ninja" ]; then
    cmake -S "$ROOT" -B "$PROF" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS="-g -fno-omit-frame-pointer" > /dev/null
fi
cmake --build "$PROF" --target kesto > /dev/null
[ $# -gt 0 ] || set -- fib loop mandel strbuild sort hash replace tokenize objects calls empty
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
# The workloads run as bench/run runs them: copies beside their input text.
cp "$ROOT"/bench/peer/*.k "$OUT"
python3 "$ROOT/bench/parse/make_text.py" > "$OUT/tokenize-input.txt"
for w in "$@"; do
    valgrind --tool=callgrind --callgrind-out-file="$OUT/$w.cg" \
        "$PROF/kesto" -cs "$OUT/$w.k" > /dev/null 2> "$OUT/$w.err" || {
        cat "$OUT/$w.err" >&2; exit 1; }
    echo "== $w"
    # Self cost per function, inlined pieces folded into the function they
    # were inlined into (callgrind lists them under the header they came from).
    callgrind_annotate --auto=no "$OUT/$w.cg" 2>/dev/null | awk -v top="$TOP" '
        /PROGRAM TOTALS/ { gsub(",", "", $1); total = $1; printf "%s instructions\n", $1; next }
        /^ *[0-9,]+ \(/ && total {
            n = $1; gsub(",", "", n)
            line = $0; sub(/^[^)]*\) +/, "", line)
            name = line; sub(/^[^:]*:/, "", name); gsub(/\(anonymous namespace\)::/, "", name); sub(/ \[.*$/, "", name); sub(/\(.*$/, "", name); sub(/'"'"'[0-9]+$/, "", name)
            cost[name] += n
        }
        END {
            for (f in cost) printf "%6.2f%%  %s\n", 100 * cost[f] / total, f | "sort -rn | head -" top
        }'
done
