#!/bin/sh
# Makes the game's sound clips in assets/clips from nothing but sox's own
# synthesiser: effects as mono 22050 Hz 16-bit WAV peaking at -3 dBFS, music
# loops as Ogg Vorbis at about -22 dBFS RMS, well under the effects so
# that the wall's thud is heard over them. Same input, same files: random
# numbers are sox's fixed default (-R) and there is no dither.
#
#   tools/make_sounds.sh [OUTPUT_DIR]     (default: assets/clips)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-"$here/../assets/clips"}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

RATE=22050
SOX="sox -R -D -V1"

# tone NAME SECONDS FREQ [DECAY_SHAPE]: a sine with a soft octave above it,
# a 5 ms attack and a fade to silence over the whole length.
tone() {
    $SOX -n -r $RATE -c 1 -b 16 "$work/$1.a.wav" synth "$2" sine "$3"
    $SOX -n -r $RATE -c 1 -b 16 "$work/$1.b.wav" synth "$2" sine "$(echo "$3 * 2" | bc -l)" vol 0.25
    $SOX -m "$work/$1.a.wav" "$work/$1.b.wav" "$work/$1.wav" fade "${4:-l}" 0.005 "$2" "$(echo "$2 - 0.005" | bc -l)"
}

# at NAME SECONDS: delays a made part by SECONDS.
at() { $SOX "$work/$1.wav" "$work/$1.at.wav" pad "$2"; mv "$work/$1.at.wav" "$work/$1.wav"; }

# mixdown OUT PART...: sums parts (each at full level) into OUT.
mixdown() {
    target=$1; shift
    if [ $# -eq 1 ]; then cp "$work/$1.wav" "$work/$target.wav"; return; fi
    files=""
    for p in "$@"; do files="$files -v 1 $work/$p.wav"; done
    # shellcheck disable=SC2086
    $SOX -m $files "$work/$target.wav"
}

# effect NAME SECONDS: trims or pads to exactly SECONDS, normalises, writes.
effect() {
    $SOX "$work/$1.wav" -r $RATE -c 1 -b 16 "$out/$1.wav" pad 0 1 trim 0 "$2" norm -3
}

# --- effects ---------------------------------------------------------------

# Start: a rising chime, G5 C6 E6 G6.
tone s1 0.45 783.99; tone s2 0.40 1046.50; at s2 0.07
tone s3 0.40 1318.51; at s3 0.14; tone s4 0.40 1567.98; at s4 0.2
mixdown Start s1 s2 s3 s4; effect Start 0.6

# Click: a very short filtered tick, low-passed so it is soft.
$SOX -n -r $RATE -c 1 -b 16 "$work/c1.wav" synth 0.05 sine 1800 fade p 0.001 0.05 0.045
$SOX -n -r $RATE -c 1 -b 16 "$work/c2.wav" synth 0.05 pinknoise vol 0.3 fade p 0.001 0.05 0.048
$SOX -m "$work/c1.wav" "$work/c2.wav" "$work/Click.wav" lowpass 3500
effect Click 0.05

# Turn: a quick upward blip.
$SOX -n -r $RATE -c 1 -b 16 "$work/Turn.wav" synth 0.08 sine 620-940 fade h 0.004 0.08 0.06
effect Turn 0.08

# HitWall: a low thud, a falling sine over a breath of dark noise.
$SOX -n -r $RATE -c 1 -b 16 "$work/h1.wav" synth 0.2 sine 150-45 fade l 0.003 0.2 0.19
$SOX -n -r $RATE -c 1 -b 16 "$work/h2.wav" synth 0.2 brownnoise vol 0.5 lowpass 400 fade l 0.002 0.2 0.19
$SOX -m "$work/h1.wav" "$work/h2.wav" "$work/HitWall.wav"
effect HitWall 0.2

# Lose: a slow slide down, then two low notes falling a tone: the figure is
# off the path.
$SOX -n -r $RATE -c 1 -b 16 "$work/l1.wav" synth 0.45 sine 520-180 fade q 0.005 0.45 0.1
tone l2 0.3 174.61; at l2 0.42; tone l3 0.45 155.56; at l3 0.68
mixdown Lose l1 l2 l3; effect Lose 1.15

# CorrectTurn: two notes up a fifth, A5 then E6.
tone k1 0.16 880; tone k2 0.16 1318.51; at k2 0.14
mixdown CorrectTurn k1 k2; effect CorrectTurn 0.3

# CollectPoint: a bright ding on B6.
tone CollectPoint 0.15 1975.53 l
effect CollectPoint 0.15

# Finish: a C major arpeggio up to the octave, the last note ringing.
tone f1 0.85 523.25; tone f2 0.75 659.25; at f2 0.12
tone f3 0.65 783.99; at f3 0.24; tone f4 0.64 1046.50; at f4 0.36
mixdown Finish f1 f2 f3 f4; effect Finish 1.0

# --- music loops -------------------------------------------------------------

# pad NAME SECONDS F1 F2 F3: a soft chord held for SECONDS, swelling in and
# out over 0.6 s more at each end so that neighbouring chords cross-fade.
pad() {
    held=$(echo "$2 + 0.6" | bc -l)
    for i in 1 2 3; do
        eval f=\$$((i + 2))
        $SOX -n -r $RATE -c 1 -b 16 "$work/$1.$i.wav" synth "$held" sine "$f" vol 0.3
    done
    $SOX -m "$work/$1.1.wav" "$work/$1.2.wav" "$work/$1.3.wav" "$work/$1.wav" \
        fade h 0.6 "$held" 0.6
}

# song NAME BAR_SECONDS NOTE_SECONDS "CHORD;CHORD;..." "ARP ARP ...;...":
# one pad chord per bar and an arpeggio of plucked notes over it. The tail
# that rings past the end is laid over the beginning, so the loop is seamless.
song() {
    name=$1; bar=$2; step=$3; chords=$4; arps=$5
    bars=$(echo "$chords" | tr ';' '\n' | wc -l)
    length=$(echo "$bar * $bars" | bc -l)
    parts=""
    n=0
    b=0
    echo "$chords" | tr ';' '\n' > "$work/chords"
    echo "$arps" | tr ';' '\n' > "$work/arps"
    while read -r c1 c2 c3; do
        start=$(echo "$bar * $b" | bc -l)
        pad "p$b" "$bar" "$c1" "$c2" "$c3"; at "p$b" "$start"
        parts="$parts p$b"
        notes=$(sed -n "$((b + 1))p" "$work/arps")
        k=0
        for f in $notes; do
            t=$(echo "$start + $step * $k" | bc -l)
            $SOX -n -r $RATE -c 1 -b 16 "$work/n$n.wav" synth 0.9 pluck "$f" vol 0.3 lowpass 2500 fade l 0.004 0.9 0.85
            at "n$n" "$t"
            parts="$parts n$n"
            n=$((n + 1)); k=$((k + 1))
        done
        b=$((b + 1))
    done < "$work/chords"
    # shellcheck disable=SC2086
    mixdown long $parts
    $SOX "$work/long.wav" "$work/body.wav" pad 0 1 trim 0 "$length"
    $SOX "$work/long.wav" "$work/tail.wav" pad 0 1 trim "$length"
    $SOX -m -v 1 "$work/body.wav" -v 1 "$work/tail.wav" "$work/seam.wav" trim 0 "$length"
    # A gentle room, wrapped around the seam the same way, then stereo.
    $SOX "$work/seam.wav" "$work/seam3.wav" repeat 2
    # A slow compander evens out the plucks so that a calm level is reached
    # without loud peaks.
    $SOX "$work/seam3.wav" -c 2 "$work/wet.wav" reverb 40 50 60 remix 1v0.9,2v0.1 1v0.1,2v0.9 \
        compand 0.002,0.3 6:-50,-40,-30,-20,-20,-14,0,-12 0 -90 0.005 trim "$length" "$length"
    rms=$($SOX "$work/wet.wav" -n stats 2>&1 | awk '/RMS lev dB/ {print $4}')
    peak=$($SOX "$work/wet.wav" -n stats 2>&1 | awk '/Pk lev dB/ {print $4}')
    # Aim for -22 dBFS RMS (never past -1 dBFS peak): the wall's thud, the
    # cue that a branch is coming, stays at least 6 dB over the music.
    gain=$(echo "g = -22 - ($rms); p = -1 - ($peak); if (g > p) g = p; g" | bc -l)
    $SOX "$work/wet.wav" -C 4 "$out/$name.ogg" gain "$gain"
}

# Music1: C  Am  F  G, calm eighths at 80 beats a minute.
song Music1 2.5 0.3125 \
    "261.63 329.63 392.00;220.00 261.63 329.63;174.61 220.00 261.63;196.00 246.94 293.66" \
    "523.25 659.25 783.99 659.25 523.25 659.25 783.99 1046.50;440.00 523.25 659.25 523.25 440.00 523.25 659.25 880.00;349.23 440.00 523.25 440.00 349.23 440.00 523.25 698.46;392.00 493.88 587.33 493.88 392.00 493.88 587.33 783.99"

# Music2: Dm  Bb  F  C, slower and wider.
song Music2 3.0 0.5 \
    "146.83 220.00 293.66;233.08 293.66 349.23;174.61 261.63 349.23;196.00 261.63 329.63" \
    "587.33 698.46 880.00 698.46 587.33 440.00;466.16 587.33 698.46 587.33 466.16 349.23;523.25 698.46 880.00 698.46 523.25 440.00;523.25 659.25 783.99 659.25 523.25 392.00"

ls -l "$out"
