#!/usr/bin/python3
"""How well the fit filter keeps a song's melody, on a generated, licence-clean set.

Each song is a melody of our own making (a seeded random walk in a major key, phrases that
repeat, plain and dotted rhythms) with what real song files carry added to it: a second voice,
a counter-melody an octave above that second voice, a high pad doubling the piano's chords, a
bass line, drums on channel 10, random channels and programs, onsets moved by up to 8 ticks
(480 per quarter) as a player's hands do, and half of the songs merged into one format-0 track.
The melody's track has no telling name.

Every song is arranged with `tonebridge-cli --fit-for TARGET --format Midi` and the result is
compared with the melody it hides: whether the kept voice is the melody, the note-F1 in the
kept window (onsets within a 32nd note, pitches after the arrangement's one transposition) and
the largest onset change against the song as played. Times are counted in beats, so that a
format that writes only some tempos (the arrangement's tempo rounded) is not taken for drift;
the largest change is shown in milliseconds at the song's tempo.

    /usr/bin/python3 bench/arrangement_quality.py CLI PLUGINS [--songs 46] [--seed 29] [--targets ...]
"""
import argparse
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile

import mido

PPQ = 480
ONSET_TOLERANCE = 0.125  # beats: a 32nd note
SCALE = [0, 2, 4, 5, 7, 9, 11]


def make_melody(rng, bars):
    """Notes (start tick, length ticks, key) of a singable melody with repeated phrases."""
    rhythms = [[480, 480, 480, 480], [240, 240, 480, 960], [720, 240, 480, 480],
               [480, 240, 240, 960], [960, 480, 480], [240, 240, 240, 240, 960],
               [1200, 240, 480], [840, 120, 480, 480]]  # lengths a text format cannot write
    tonic = rng.choice([60, 62, 64, 65, 67])
    phrases = []
    for _ in range(3):
        phrase = []
        degree = rng.randrange(0, 5)
        for _ in range(2):
            for length in rng.choice(rhythms):
                degree = max(-3, min(11, degree + rng.choice([-2, -1, -1, 0, 1, 1, 2, 3, -3])))
                octave, step = divmod(degree, 7)
                phrase.append((length, tonic + 12 * octave + SCALE[step]))
        phrases.append(phrase)
    form = [0, 0, 1, 2, 0, 1, 2, 2, 0, 1]
    notes, tick = [], 0
    for p in form:
        for length, key in phrases[p]:
            rest = rng.random() < 0.08
            if not rest:
                notes.append([tick, length - (length // 8 if rng.random() < 0.5 else 0), key])
            tick += length
        if tick >= bars * 4 * PPQ:
            break
    return notes, tonic


def accompany(rng, melody, tonic, end):
    """The other voices: second voice, its octave-up counter-melody, pad, piano, bass, drums."""
    second = [[s, l, k - rng.choice([3, 4, 5])] for s, l, k in melody if rng.random() < 0.8]
    counter = [[s, l, k + 12] for s, l, k in second]
    chords, pad, bass, drums = [], [], [], []
    for bar_start in range(0, end, 4 * PPQ):
        root = tonic - 12 + rng.choice([0, 5, 7, 9])
        for k in (root + 12, root + 16, root + 19):
            for beat in range(0, 4 * PPQ, 2 * PPQ):
                chords.append([bar_start + beat, 2 * PPQ - 20, k])
            pad.append([bar_start, 4 * PPQ - 10, k + 24])
        for beat in range(0, 4 * PPQ, PPQ):
            bass.append([bar_start + beat, PPQ - 40, root - 12 + (7 if beat == 2 * PPQ else 0)])
            drums.append([bar_start + beat, 60, 36 if beat % (2 * PPQ) == 0 else 38])
            drums.append([bar_start + beat + PPQ // 2, 60, 42])
    return {"second": second, "counter": counter, "piano": chords, "pad": pad, "bass": bass,
            "drums": drums}


def jitter(rng, notes):
    out = []
    for s, l, k in notes:
        d = rng.randint(-8, 8)
        out.append([max(0, s + d), max(30, l - rng.randint(0, 8)), k])
    return out


def write_song(path, rng, tempo, voices, format0):
    """voices: list of (name, channel, program, notes)."""
    tracks = []
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("track_name", name="Song", time=0))
    conductor.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(tempo), time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    events_all = []
    for name, channel, program, notes in voices:
        events = [(0, 0, mido.Message("program_change", channel=channel, program=program))]
        for s, l, k in notes:
            events.append((s, 2, mido.Message("note_on", channel=channel, note=k, velocity=90)))
            events.append((s + l, 1, mido.Message("note_off", channel=channel, note=k, velocity=0)))
        if format0:
            events_all.extend(events)
            continue
        track = mido.MidiTrack()
        track.append(mido.MetaMessage("track_name", name=name, time=0))
        tracks.append(to_track(track, events))
    mid = mido.MidiFile(type=0 if format0 else 1, ticks_per_beat=PPQ)
    if format0:
        mid.tracks.append(to_track(conductor, events_all))
    else:
        mid.tracks.append(conductor)
        mid.tracks.extend(tracks)
    mid.save(path)


def to_track(track, events):
    events.sort(key=lambda e: (e[0], e[1]))
    now = 0
    for tick, _, msg in events:
        track.append(msg.copy(time=tick - now))
        now = tick
    track.append(mido.MetaMessage("end_of_track", time=0))
    return track


def generate(folder, count, seed):
    """Writes the songs; returns their truth: tempo and every voice's notes in seconds."""
    rng = random.Random(seed)
    truth = []
    for i in range(count):
        melody, tonic = make_melody(rng, rng.randint(16, 32))
        end = max(s + l for s, l, _ in melody) + PPQ
        parts = accompany(rng, melody, tonic, end)
        tempo = rng.randint(84, 150)
        channels = rng.sample([c for c in range(16) if c != 9], 7)
        named = [("Track %d" % (j + 2), channels[j], rng.randrange(0, 96), jitter(rng, notes))
                 for j, notes in enumerate([melody, parts["second"], parts["counter"],
                                            parts["piano"], parts["pad"], parts["bass"]])]
        rng.shuffle(named)
        drums = ("Track 9", 9, 0, jitter(rng, parts["drums"]))
        voices = named + [drums]
        played_melody = next(v[3] for v in voices if v[1] == channels[0])
        path = os.path.join(folder, "song%02d.mid" % i)
        write_song(path, rng, tempo, voices, format0=(i % 2 == 1))
        others = [[(s / PPQ, k) for s, _, k in v[3]] for v in voices if v[1] not in (channels[0], 9)]
        truth.append({"path": path, "melody": [(s / PPQ, k) for s, _, k in played_melody],
                      "others": others, "tempo": tempo})
    return truth


def read_notes(path):
    """Every track's note onsets (beats, key)."""
    mid = mido.MidiFile(path)
    voices = []
    for track in mid.tracks:
        tick, notes = 0, []
        for msg in track:
            tick += msg.time
            if msg.type == "note_on" and msg.velocity > 0:
                notes.append((tick / mid.ticks_per_beat, msg.note))
        if notes:
            voices.append(notes)
    return voices


def align(kept, source):
    """The time offset and transposition that match the most kept notes to source notes."""
    best = (0, 0.0, 0)
    candidates = {round(s - kept[0][0], 3) for s, _ in source}
    for offset in candidates:
        shifts = {}
        for t, k in kept[:24]:
            for s, sk in source:
                if abs(s - (t + offset)) <= ONSET_TOLERANCE:
                    shifts[sk - k] = shifts.get(sk - k, 0) + 1
        if shifts:
            shift, hits = max(shifts.items(), key=lambda kv: kv[1])
            if hits > best[0]:
                best = (hits, offset, shift)
    return best[1], best[2]


def score(kept, source):
    """note-F1 of kept against source within the kept window, and the largest onset change."""
    if not kept or not source:
        return 0.0, None
    offset, shift = align(kept, source)
    lo, hi = kept[0][0] + offset - ONSET_TOLERANCE, kept[-1][0] + offset + ONSET_TOLERANCE
    window = [n for n in source if lo <= n[0] <= hi]
    used, matched, worst = set(), 0, 0.0
    for t, k in kept:
        for j, (s, sk) in enumerate(window):
            if j not in used and sk == k + shift and abs(s - (t + offset)) <= ONSET_TOLERANCE:
                used.add(j)
                matched += 1
                worst = max(worst, abs(s - (t + offset)))
                break
    if matched == 0:
        return 0.0, None
    precision, recall = matched / len(kept), matched / max(1, len(window))
    return 2 * precision * recall / (precision + recall), worst


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("cli")
    ap.add_argument("plugins")
    ap.add_argument("--songs", type=int, default=46)
    ap.add_argument("--seed", type=int, default=29)
    ap.add_argument("--targets", nargs="+", default=["rtttl", "imy", "gd75"])
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        truth = generate(folder, args.songs, args.seed)
        print("%d songs, seed %d" % (args.songs, args.seed))
        print("%-8s %8s %8s %8s %10s" % ("target", "melody", "F1 med", "F1 min", "max onset"))
        for target in args.targets:
            out = os.path.join(folder, target)
            os.makedirs(out, exist_ok=True)
            kept_melody, f1s, worst = 0, [], 0.0
            for song in truth:
                subprocess.run([args.cli, "--plugins", args.plugins, "--fit-for", target,
                                "--format", "Midi", "--dest", out, song["path"]],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                result = os.path.join(out, os.path.basename(song["path"]))
                voices = read_notes(result) if os.path.exists(result) else []
                best_f1, best_on = 0.0, None
                for voice in voices:
                    f1, onset = score(voice, song["melody"])
                    if f1 > best_f1:
                        best_f1, best_on = f1, onset
                    if target != "gd75":
                        break  # a one-voice target: its voice is the melody or not
                rival = max((score(voices[0], o)[0] for o in song["others"]), default=0.0) \
                    if voices else 0.0
                if best_f1 >= 0.5 and best_f1 >= rival:
                    kept_melody += 1
                f1s.append(best_f1)
                if best_on is not None:
                    worst = max(worst, best_on * 60.0 / song["tempo"])
                if os.path.exists(result):
                    os.remove(result)
            print("%-8s %5d/%-3d %8.3f %8.3f %8.0f ms" % (
                target, kept_melody, len(truth), statistics.median(f1s), min(f1s), worst * 1000))
    return 0


if __name__ == "__main__":
    sys.exit(main())
