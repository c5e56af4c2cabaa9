#!/usr/bin/env bash
# A droplet batch of short 1280x720 movies ('avc1' at normal quality, sound copied) against
# a shell loop of ffmpeg doing the same job on the same files: one batch against one loop,
# then GNU parallel -j2 over Tavrel's batch against parallel -j2 over ffmpeg. Also the cost
# of one whole run on a one-frame movie (process start, open, first frame, written file).
# Run: bench/batch_vs_ffmpeg.sh [build folder] [movie count]   (default: build 20)
# Needs ffmpeg and parallel; configure the build with -DTAVREL_BUILD_BENCH=ON.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
count="${2:-20}"
tavrel="$build/bin/Tavrel"
make_droplet="$build/bin/bench_make_droplet"
for tool in "$tavrel" "$make_droplet"; do
  [[ -x "$tool" ]] || { echo "missing $tool (ninja -C $build Tavrel bench_make_droplet)" >&2; exit 1; }
done
command -v parallel >/dev/null || { echo "GNU parallel is not installed (apt-get install parallel)" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen

work="$(mktemp -d "${TMPDIR:-/tmp}/tavrel-batch-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/movies" "$work/one" "$work/ffmpeg" "$work/ffmpeg-parallel"

now() { date +%s.%N; }
elapsed() { echo "$(now) - $1" | bc; }

echo "making $count movies of 2 s at 1280x720, 30 fps, H.264 + AAC in $work"
for i in $(seq -w 1 "$count"); do
  ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=1280x720:rate=30:duration=2" \
    -f lavfi -i "sine=frequency=440:duration=2:sample_rate=48000" \
    -c:v libx264 -preset veryfast -g 60 -pix_fmt yuv420p -c:a aac -shortest "$work/movies/clip$i.mov"
done
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=1280x720:rate=30" -frames:v 1 \
  -c:v libx264 -pix_fmt yuv420p "$work/one/frame.mov"
"$make_droplet" "$work/Batch" "$work/movies/clip$(seq -w 1 "$count" | head -1).mov" avc1
cp "$work/Batch" "$work/Spread"
cp "$work/Batch" "$work/Single"

ffmpeg_job() {  # source, output
  ffmpeg -nostdin -v error -y -i "$1" -c:v libx264 -preset medium -tune zerolatency -crf 23 -c:a copy \
    -movflags +faststart "$2"
}
export -f ffmpeg_job

# One batch for every file against one shell loop.
ini="$work/batch.ini"
{ echo "[FileSection]"; n=0; for f in "$work"/movies/*.mov; do echo "Filename$n=$f"; n=$((n + 1)); done; } > "$ini"
start=$(now)
"$tavrel" "BATCH \"$work/Batch\" \"$ini\"" > "$work/batch.out" 2> "$work/batch.err" || { cat "$work/batch.err" >&2; exit 1; }
ours=$(elapsed "$start")
start=$(now)
for f in "$work"/movies/*.mov; do ffmpeg_job "$f" "$work/ffmpeg/$(basename "$f")"; done
theirs=$(elapsed "$start")

# One run per file, two at a time, both ways.
cat > "$work/launch.sh" <<SCRIPT
#!/bin/sh
ini=\$(mktemp "$work/launch-XXXXXX.ini")
printf '[FileSection]\nFilename0=%s\n' "\$1" > "\$ini"
exec "$tavrel" "BATCH \"$work/Spread\" \"\$ini\"" > /dev/null 2>> "$work/spread.err"
SCRIPT
chmod +x "$work/launch.sh"
start=$(now)
parallel -j2 "$work/launch.sh" ::: "$work"/movies/*.mov
ours_parallel=$(elapsed "$start")
start=$(now)
parallel -j2 ffmpeg_job {} "$work/ffmpeg-parallel/{/}" ::: "$work"/movies/*.mov
theirs_parallel=$(elapsed "$start")

# One whole run on a one-frame movie, best of five.
best() { sort -g | head -1; }
single_ours=$(for _ in 1 2 3 4 5; do
  rm -rf "$work/one/Single Output"
  printf '[FileSection]\nFilename0=%s\n' "$work/one/frame.mov" > "$work/single.ini"
  s=$(now); "$tavrel" "BATCH \"$work/Single\" \"$work/single.ini\"" > /dev/null 2>&1; elapsed "$s"
done | best)
single_theirs=$(for _ in 1 2 3 4 5; do
  s=$(now); ffmpeg_job "$work/one/frame.mov" "$work/one/ffmpeg.mov"; elapsed "$s"
done | best)

converted=$(grep -c '^converted: ' "$work/batch.out" || true)
spread=$(ls "$work/movies/Spread Output" | wc -l)
printf '\n%-34s %9s %9s %7s\n' "job ($count movies)" "Tavrel s" "ffmpeg s" "ratio"
printf '%-34s %9.2f %9.2f %7.2f\n' "one batch / shell loop" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
printf '%-34s %9.2f %9.2f %7.2f\n' "parallel -j2" "$ours_parallel" "$theirs_parallel" \
  "$(echo "$ours_parallel / $theirs_parallel" | bc -l)"
printf '%-34s %9.3f %9.3f %7.2f\n' "one-frame movie, whole run" "$single_ours" "$single_theirs" \
  "$(echo "$single_ours / $single_theirs" | bc -l)"
echo "(ratio < 1: Tavrel faster; converted in the batch: $converted, under parallel: $spread)"
