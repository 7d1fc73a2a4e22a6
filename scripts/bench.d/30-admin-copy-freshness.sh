#!/usr/bin/env bash
# Freshness of the administrator copy: two equal 64 MiB programs of the same version, so both are
# hashed (SHA-256 through Windows CNG), against sha256sum of one of them. Goal: per file hashed,
# at least 0.9 of sha256sum's throughput. Then the same question once more after the source's
# content changed with its size and last-write time put back: the kept verdict answers, so the
# answer stays the same and takes no time (a read of either file would find the change).
set -euo pipefail
runs=${KAVRI_BENCH_HASH_RUNS:-9}
mib=64
work=$(mktemp -d "$(dirname "$KAVRI_BIN")/bench-admin-XXXXXX")
trap 'rm -rf "$work"' EXIT
image="kavri-admin-$(cat /proc/sys/kernel/random/uuid).exe"
copy="$work/$image"
cp "$KAVRI_BIN/admin-standin-0.4.1.0.exe" "$copy"
size=$(stat -c %s "$copy")
head -c $((mib * 1048576 - size)) /dev/urandom >>"$copy"
cp "$copy" "$work/source.exe"
cat "$copy" "$work/source.exe" >/dev/null  # both in the page cache for both sides
echo "files: 2 x $(stat -c %s "$copy") bytes, version 0.4.1, equal content"

best() { sort -g | head -n1; }
sha=$(for _ in $(seq "$runs"); do
  s=$(date +%s.%N); sha256sum "$work/source.exe" >/dev/null; e=$(date +%s.%N)
  awk -v s="$s" -v e="$e" 'BEGIN { printf "%.6f\n", e - s }'
done | best)

folder=$(winepath -w "$work")
source_path=$(winepath -w "$work/source.exe")
first=()
out=""
for _ in $(seq "$runs"); do
  out=$(wine "$KAVRI_BIN/admin-image-bench.exe" "$folder" "$image" "$source_path" | tr -d '\r')
  first+=("$(sed -n 's/^SECONDS_FIRST=//p' <<<"$out")")
done
echo "$out" | grep -v '^[A-Z_]*='
check=$(printf '%s\n' "${first[@]}" | best)
repeat=$(sed -n 's/^SECONDS_REPEAT=//p' <<<"$out")
same=$(sed -n 's/^REPEAT_SAME=//p' <<<"$out")

calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
sha_rate=$(calc "$mib / $sha")
check_rate=$(calc "2 * $mib / $check")
ratio=$(calc "$check_rate / $sha_rate")
printf 'sha256sum, one file:        %.3f s  %.0f MiB/s\n' "$sha" "$sha_rate"
printf 'freshness check, two files: %.3f s  %.0f MiB/s per file hashed\n' "$check" "$check_rate"
printf 'ratio: %.2f (goal: at least 0.90)\n' "$ratio"
printf 'repeated question: %.6f s, answer unchanged after a same-size change: %s\n' "$repeat" \
  "$([ "$same" = 1 ] && echo "yes (neither file was read)" || echo "NO")"
