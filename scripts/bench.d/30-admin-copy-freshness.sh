#!/usr/bin/env bash
# Freshness of the administrator copy: two equal 64 MiB programs of the same version, so both are
# hashed (SHA-256 through Windows CNG). Its ceiling is the platform's own digest: the same CNG
# SHA-256 over 64 MiB held in memory, in the same 65536-byte pieces, with no file. Goal: per file
# hashed, at least 0.90 of that ceiling's throughput. sha256sum of one of the files stays the
# outside reference; it may run faster code than the platform's digest, which no program that
# hashes through CNG can make up for. Then the same question once more after the source's
# last byte changed with its size and last-write time put back, a change that neither the version
# nor the size step sees: the kept verdict answers at once with the first answer, while the same
# question with the kept verdict bypassed reads both files and finds the copy outdated.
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
memory=() first=() repeat=() bypass=()
honest=1
out=""
field() { sed -n "s/^$1=//p" <<<"$out"; }
for _ in $(seq "$runs"); do
  out=$(wine "$KAVRI_BIN/admin-image-bench.exe" "$folder" "$image" "$source_path" | tr -d '\r')
  memory+=("$(field SECONDS_MEMORY)")
  first+=("$(field SECONDS_FIRST)")
  repeat+=("$(field SECONDS_REPEAT)")
  bypass+=("$(field SECONDS_BYPASS)")
  for flag in CHANGE_UNSEEN REPEAT_KEPT BYPASS_DIFFERS; do
    [ "$(field "$flag")" = 1 ] || honest=0
  done
done
echo "last run:"
echo "$out" | grep -v '^[A-Z_]*=' | sed 's/^/  /'
memory_best=$(printf '%s\n' "${memory[@]}" | best)
check=$(printf '%s\n' "${first[@]}" | best)
repeat_best=$(printf '%s\n' "${repeat[@]}" | best)
bypass_best=$(printf '%s\n' "${bypass[@]}" | best)

calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
sha_rate=$(calc "$mib / $sha")
platform_rate=$(calc "$mib / $memory_best")
check_rate=$(calc "2 * $mib / $check")
ratio=$(calc "$check_rate / $platform_rate")
outside_ratio=$(calc "$check_rate / $sha_rate")
printf 'best of %s runs:\n' "$runs"
printf 'platform SHA-256, memory:   %.3f s  %.0f MiB/s (the ceiling: 64 MiB, 65536-byte pieces, no file)\n' \
  "$memory_best" "$platform_rate"
printf 'sha256sum, one file:        %.3f s  %.0f MiB/s (outside reference)\n' "$sha" "$sha_rate"
printf 'freshness check, two files: %.3f s  %.0f MiB/s per file hashed\n' "$check" "$check_rate"
printf 'ratio against the platform digest: %.2f (goal: at least 0.90)\n' "$ratio"
printf 'ratio against sha256sum:           %.2f (outside reference, no goal)\n' "$outside_ratio"
printf 'after a change that no version or size step sees:\n'
printf '  repeated question, kept verdict:        %.6f s\n' "$repeat_best"
printf '  same question, kept verdict bypassed:   %.3f s\n' "$bypass_best"
printf '  first question (fresh):                 %.3f s\n' "$check"
printf '  kept answer unchanged, bypassed answer changed, in every run: %s\n' \
  "$([ "$honest" = 1 ] && echo "yes (the kept verdict answered without reading the files)" || echo "NO")"
