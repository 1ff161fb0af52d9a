#!/bin/sh
# Compares the import's reader with JUCE's own readers on the hostile corpus and the mutations:
# each file is read in a child process with a time limit and a memory cap, and the slowest
# file, the peak memory, hangs, crashes (sanitizer reports included) and garbage are counted.
# Usage: [READERS="safe juce"] scripts/measure-audio-readers.sh PROBE [MUTATIONS_PER_FORMAT] [SECONDS] [MEMORY_MB]
# PROBE is the KavrelAudioReadProbe built with -DKAVREL_BUILD_BENCHMARKS=ON; an address build
# counts sanitizer reports apart, and needs MEMORY_MB 0 (no cap: the sanitizer reserves much).
set -eu
probe=$1
mutations=${2:-1000}
limit=${3:-10}
memory=${4:-4096}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$probe" write-corpus "$work/corpus" "$mutations" > "$work/list"
export ASAN_OPTIONS="halt_on_error=1:exitcode=86:detect_leaks=0"
export UBSAN_OPTIONS="halt_on_error=1:exitcode=86:print_stacktrace=1"

for reader in ${READERS:-safe juce}; do
    : > "$work/$reader"
    while IFS="$(printf '\t')" read -r expectation file; do
        status=0
        cap=""
        [ "$memory" -gt 0 ] && cap="prlimit --as=$((memory * 1024 * 1024))"
        /usr/bin/time -f "%e %M" -o "$work/time" timeout -s KILL "$limit" \
            $cap "$probe" "$reader" "$file" "$expectation" > "$work/out" 2> "$work/err" || status=$?
        printf '%s\t%s\t%s\t%s\n' "$status" "$(tail -n 1 "$work/time")" "$file" "$(head -c 200 "$work/out" | tr '\t\n' '  ')" >> "$work/$reader"
    done < "$work/list"

    awk -F '\t' -v reader="$reader" -v limit="$limit" '
        { split($2, t, " "); seconds = t[1]; kb = t[2]; n++
          if (seconds > slowest) { slowest = seconds; slowestFile = $3 }
          if (kb > peak) { peak = kb; peakFile = $3 }
          if (seconds > 1) overSecond++
          if ($1 == 137 || $1 == 124) hangs++
          else if ($1 == 86) sanitizer++
          else if ($1 == 3) garbage++
          else if ($1 != 0) crashes++
          if ($1 != 0) print "  " reader " exit " $1 " (" seconds " s, " int(kb / 1024) " MB): " $3 " " $4 > "/dev/stderr" }
        END { printf "%s: %d files; slowest %.2f s (%s); peak %d MB (%s); over 1 s %d; killed at %d s or by the memory cap %d; sanitizer reports %d; other crashes %d; garbage or wrong answers %d\n",
                     reader, n, slowest, slowestFile, peak / 1024, peakFile, overSecond, limit, hangs, sanitizer, crashes, garbage }
    ' "$work/$reader"
done
