#!/usr/bin/env bash
# The drawn picture against the renderer's frames of before its speed-ups
# (bench/pictures/frame_WxH_N.png: the built-in player, seed 1, frame N):
# draws the same moments offscreen and prints each one's PSNR. Goal: at
# least 40 dB (no visible change) for every picture.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}" --target zigzag picture_psnr >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ok=1
printf '%-10s %6s %9s\n' size frame "PSNR dB"
for reference in bench/pictures/frame_*.png; do
    name=$(basename "$reference" .png)
    size=$(echo "$name" | cut -d_ -f2)
    frame=$(echo "$name" | cut -d_ -f3)
    build/release/zigzag --headless --autoplay --seed 1 --frames "$frame" --window "$size" \
        --data-dir "$work/data_$name" --screenshot "$work/$name.png" >/dev/null 2>&1
    psnr=$(build/release/bench/picture_psnr "$reference" "$work/$name.png")
    printf '%-10s %6s %9s\n' "$size" "$frame" "$psnr"
    if [ "$psnr" != inf ] && awk -v p="$psnr" 'BEGIN { exit !(p < 40) }'; then ok=0; fi
done
if [ "$ok" = 1 ]; then echo "goal: every picture >= 40 dB: met"; else echo "goal: every picture >= 40 dB: MISSED"; fi
