#!/bin/sh
# Reading and writing a 100 MB file with read/binary and write/binary,
# against a small C program that read()s it into one fresh buffer of its
# size (read_fresh.c, compiled here), cat to /dev/null, and cp of the same
# file. Run by hand:
#   bench/file_bench.sh [path/to/kesto]
# The interpreter reads its statements from standard input; its start-up
# time is measured separately and subtracted.
set -eu
KESTO=$(realpath "${1:-build/release/kesto}")
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
BIG="$DIR/big.bin"
head -c 104857600 /dev/urandom > "$BIG"
cat "$BIG" > /dev/null  # into the page cache
cc -O2 -o "$DIR/read_fresh" "$(dirname "$0")/read_fresh.c"

# Best of five wall-clock runs of a command, in seconds.
best() {
    b=""
    for i in 1 2 3 4 5; do
        s=$(date +%s.%N)
        sh -c "$1" > /dev/null 2>&1
        e=$(date +%s.%N)
        t=$(echo "$e - $s" | bc -l)
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc -l)" = 1 ]; then b=$t; fi
    done
    echo "$b"
}

cd "$DIR"
start=$(best "echo '1' | $KESTO -q -s")
read=$(best "echo 'length? read/binary %big.bin' | $KESTO -q -s")
readwrite=$(best "echo 'write/binary %copy.bin read/binary %big.bin' | $KESTO -q -s")
cat_t=$(best "cat big.bin > /dev/null")
# dd with one 100 MB block reads the whole file into fresh memory, as
# read/binary must; cat reuses one small buffer. The gap between the two
# is what the kernel (and, in a virtual machine, the host) pays to hand
# out 100 MB of new pages.
dd_t=$(best "dd if=big.bin of=/dev/null bs=104857600 count=1 iflag=fullblock")
fresh_t=$(best "./read_fresh big.bin")
cp_t=$(best "cp big.bin copy2.bin")
cmp big.bin copy.bin

r=$(echo "$read - $start" | bc -l)
w=$(echo "$readwrite - $read" | bc -l)
printf 'start-up       %.3f s\n' "$start"
printf 'read/binary    %.3f s   cat %.3f s   ratio %.2f\n' "$r" "$cat_t" "$(echo "$r / $cat_t" | bc -l)"
printf '               dd with one 100 MB block %.3f s   ratio to it %.2f\n' "$dd_t" "$(echo "$r / $dd_t" | bc -l)"
printf '               read_fresh %.3f s   ratio to it %.2f\n' "$fresh_t" "$(echo "$r / $fresh_t" | bc -l)"
printf 'write/binary   %.3f s   cp  %.3f s   ratio %.2f\n' "$w" "$cp_t" "$(echo "$w / $cp_t" | bc -l)"
