#!/usr/bin/python3
"""Renders audio-to-MIDI test material from recorded instruments, with the MIDI that was played.

Melodic lines: monophonic General MIDI parts rendered by fluidsynth with the FluidR3 sound font,
in eight families, registers up to C7, four articulations (legato, slides by pitch bend, repeated
notes, staccato), peak levels from 0 to -24 dBFS, dry or in a room or a hall (sox's reverb), at
44.1 or 48 kHz and 60 to 180 bpm. Drum loops: grooves with fills mixed from the recorded kits of
hydrogen-drumkits (each kit's drumkit.xml names its samples and velocity layers), alone or over a
bass line.

Every file FILE.wav comes with FILE.mid (the MIDI played) and FILE.truth.tsv: for melodic lines
"onset offset midi-note" in seconds, for drums "onset class" with class one of kick, snare,
closed-hat, open-hat, tom. material.tsv lists the files with their traits; its "set" column says
whether a file belongs to the instruments and kits the converter may be tuned on ("tuned") or to
those held out for checking ("held-out").

Usage: audio-to-midi-real-material.py OUTPUT-FOLDER [SEED]
"""

import math
import os
import random
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

import mido
import numpy as np
import soundfile

SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
KITS_FOLDER = "/usr/share/hydrogen/data/drumkits"
MIX_RATE = 44100

# (family, GM program, name, lowest and highest MIDI note it plays well, held out)
INSTRUMENTS = [
    ("bass", 33, "finger-bass", 28, 60, False),
    ("bass", 34, "pick-bass", 28, 60, False),
    ("bass", 38, "synth-bass", 28, 62, False),
    ("bass", 32, "acoustic-bass", 28, 58, True),
    ("guitar", 24, "nylon-guitar", 40, 81, False),
    ("guitar", 27, "clean-guitar", 40, 84, False),
    ("guitar", 26, "jazz-guitar", 40, 81, True),
    ("keys", 0, "grand-piano", 36, 96, False),
    ("keys", 4, "electric-piano", 36, 96, False),
    ("keys", 16, "drawbar-organ", 36, 96, False),
    ("keys", 5, "electric-piano-2", 36, 96, True),
    ("brass", 56, "trumpet", 55, 82, False),
    ("brass", 57, "trombone", 40, 72, False),
    ("brass", 60, "french-horn", 41, 77, False),
    ("brass", 61, "brass-section", 45, 80, True),
    ("wind", 73, "flute", 60, 96, False),
    ("wind", 71, "clarinet", 50, 89, False),
    ("wind", 65, "alto-sax", 49, 81, False),
    ("wind", 72, "piccolo", 74, 96, True),
    ("wind", 68, "oboe", 58, 91, True),
    ("synth-lead", 80, "square-lead", 40, 96, False),
    ("synth-lead", 81, "saw-lead", 40, 96, False),
    ("synth-lead", 87, "bass-and-lead", 40, 84, True),
    ("strings", 40, "violin", 55, 96, False),
    ("strings", 42, "cello", 36, 72, False),
    ("strings", 48, "string-ensemble", 40, 88, False),
    ("strings", 41, "viola", 48, 84, True),
    ("voice", 52, "choir-aahs", 48, 79, False),
    ("voice", 53, "voice-oohs", 48, 79, False),
    ("voice", 85, "voice-lead", 48, 84, True),
]

ARTICULATIONS = ["legato", "slides", "repeated", "staccato"]
ROOMS = {"dry": None, "room": ["reverb", "35", "50", "30", "100", "5"], "hall": ["reverb", "75", "40", "100", "100", "25"]}
LEVELS = [0, -6, -12, -18, -24]
RATES = [44100, 48000]

# Kit, held out, and for each class the first instrument whose name matches.
KITS = [
    ("BJA_Pacific", False),
    ("ColomboAcousticDrumkit", False),
    ("Millo_MultiLayered2", False),
    ("Millo_MultiLayered3", False),
    ("VariBreaks", False),
    ("ForzeeStereo", True),
    ("The Black Pearl 1.0", True),
]
CLASS_PATTERNS = {
    "kick": (r"kick|bass ?drum", r"lite|nz|dist"),
    "snare": (r"snare", r"rim|roll|jazz|dry|low|ring|off|snare [23]"),
    "closed-hat": (r"(hi[ -]?hat|hh|hat).*(closed|cl\b)|(closed|cl\b).*(hi[ -]?hat|hh|hat)", r"semi"),
    "open-hat": (r"(hi[ -]?hat|hh|hat).*(open|op\b)|(open|opened).*(hi[ -]?hat|hh|hat)", r"semi"),
    "tom-low": (r"floor|tom ?low|tom.*16", r""),
    "tom-mid": (r"tom ?mid|tom 2|tom.*13|^tom$", r""),
    "tom-high": (r"tom ?hi|tom 1|tom.*12", r""),
}


def register_name(midi):
    """The octave a line lies in; the top octave is split at G6."""
    if midi >= 91:
        return "G6-C7"
    if midi >= 84:
        return "C6-F#6"
    return "C%d" % (midi // 12 - 1)


def scale_of(rng):
    root = rng.randrange(12)
    steps = [0, 2, 4, 5, 7, 9, 11] if rng.random() < 0.6 else [0, 2, 3, 5, 7, 8, 10]
    return {(root + s) % 12 for s in steps}


def walk(rng, scale, low, high, count, start=None):
    """A melodic line: mostly steps, some leaps, within [low, high] and on the scale."""
    pitches = [n for n in range(low, high + 1) if n % 12 in scale]
    index = rng.randrange(len(pitches)) if start is None else min(range(len(pitches)), key=lambda i: abs(pitches[i] - start))
    line = []
    for _ in range(count):
        line.append(pitches[index])
        move = rng.choice([-2, -1, -1, 1, 1, 2, 3, -3, 4, -4])
        index = min(len(pitches) - 1, max(0, index + move))
        if line and pitches[index] == line[-1]:
            index = min(len(pitches) - 1, max(0, index + (1 if index == 0 else -1)))
    return line


def melodic_events(rng, articulation, low, high, bpm, seconds):
    """Notes (start, end, midi, velocity) and pitch bends (time, semitones) of one line."""
    beat = 60.0 / bpm
    scale = scale_of(rng)
    notes, bends = [], []
    t = 0.3
    if articulation == "repeated":
        pitch = None
        while t < seconds:
            pitch = walk(rng, scale, low, high, 1, pitch)[0]
            slot = beat / rng.choice([2, 2, 4]) if beat > 0.4 else beat / 2
            for _ in range(rng.randint(3, 6)):
                notes.append((t, t + slot * 0.8, pitch, rng.randint(70, 110)))
                t += slot
            t += slot
        return notes, bends
    line = walk(rng, scale, low, high, 64)
    for pitch in line:
        if t >= seconds:
            break
        slot = beat * rng.choice([0.5, 0.5, 1.0, 1.0, 1.5, 2.0])
        if articulation == "staccato":
            slot = beat * rng.choice([0.5, 0.5, 1.0])
            notes.append((t, t + max(0.06, slot * 0.35), pitch, rng.randint(70, 115)))
            t += slot
        elif articulation == "legato":
            notes.append((t, t + slot, pitch, rng.randint(70, 105)))
            t += slot
        else:
            # A held note whose pitch slides by one or two semitones and back, once or twice.
            hold = max(4, int(round(slot / beat * 2))) * beat / 2
            notes.append((t, t + hold, pitch, rng.randint(75, 105)))
            moves = rng.choice([[2], [-2], [1, 0], [2, 0], [-1, 0], [-2, 0]])
            part = hold / (len(moves) + 1)
            previous = 0
            for k, target in enumerate(moves):
                bends.append((t + part * (k + 1), target, previous))
                previous = target
            t += hold + beat * rng.choice([0.0, 0.25, 0.5])
    return notes, bends


def truth_of_slides(notes, bends, ramp):
    """The notes heard: a bend to a new pitch starts a note where the ramp is half way."""
    heard = []
    for start, end, pitch, velocity in notes:
        changes = [(b, s) for b, s, _ in bends if start < b < end]
        current, at = pitch, start
        for when, semitones in changes:
            heard.append((at, when + ramp / 2, current))
            current, at = pitch + semitones, when + ramp / 2
        heard.append((at, end, current))
    return heard


def write_midi(path, program, notes, bends, ramp, channel=0, bpm=120):
    midi = mido.MidiFile(ticks_per_beat=960)
    track = mido.MidiTrack()
    midi.tracks.append(track)
    tempo = mido.bpm2tempo(bpm)
    track.append(mido.MetaMessage("set_tempo", tempo=tempo))
    events = [(0.0, mido.Message("program_change", program=program, channel=channel))]
    for start, end, pitch, velocity in notes:
        events.append((start, mido.Message("note_on", note=pitch, velocity=velocity, channel=channel)))
        events.append((end - 1e-4, mido.Message("note_off", note=pitch, velocity=0, channel=channel)))
    for when, semitones, previous in bends:
        # Ramps from the bend before to this one (the default bend range is two semitones).
        for step in range(1, 9):
            value = previous + (semitones - previous) * step / 8
            events.append((when + ramp * (step - 1) / 7, mido.Message("pitchwheel", pitch=int(max(-8192, min(8191, value / 2 * 8191))), channel=channel)))
    if bends:
        for start, end, pitch, velocity in notes:
            events.append((end, mido.Message("pitchwheel", pitch=0, channel=channel)))
    order = {"note_off": 0, "pitchwheel": 1}
    events.sort(key=lambda e: (e[0], order.get(e[1].type, 2)))
    now = 0
    for when, message in events:
        ticks = int(round(mido.second2tick(max(0.0, when), 960, tempo)))
        message.time = max(0, ticks - now)
        now += message.time
        track.append(message)
    midi.save(path)


def run(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def render_midi(mid, wav, rate):
    # No reverb or chorus of fluidsynth's own: the rooms come from sox.
    run(["fluidsynth", "-ni", "-R", "0", "-C", "0", "-g", "0.6", "-r", str(rate), "-F", wav, SOUND_FONT, mid])


def finish(raw, wav, rate, level, room, seconds):
    """Mono, in the room, trimmed, at the peak level."""
    effects = ["remix", "-"]
    if ROOMS[room]:
        effects += ROOMS[room]
        effects += ["remix", "-"]
    effects += ["trim", "0", "%.3f" % seconds, "gain", "-n", str(level)]
    run(["sox", raw, "-r", str(rate), "-b", "24", wav] + effects)


def write_truth_notes(path, heard):
    with open(path, "w") as out:
        for start, end, pitch in heard:
            out.write("%.6f\t%.6f\t%d\n" % (start, end, pitch))


def make_melodic(folder, rng, rows):
    for family, program, name, low, high, held_out in INSTRUMENTS:
        choices = []
        for articulation in ARTICULATIONS:
            choices.append(articulation)
        choices.append(rng.choice(ARTICULATIONS))
        for index, articulation in enumerate(choices):
            span = min(12, high - low)
            base = rng.randint(low, high - span)
            add_melodic(folder, rng, rows, family, program, name, held_out, articulation, base, base + span, index)
        # The top of the range, for the instruments that reach it.
        if high >= 91:
            for index, (lo, hi) in enumerate([(84, 90), (91, 96)]):
                add_melodic(folder, rng, rows, family, program, name, held_out, rng.choice(["legato", "staccato", "slides"]),
                            lo, hi, 10 + index)


def add_melodic(folder, rng, rows, family, program, name, held_out, articulation, low, high, index):
    bpm = rng.randint(60, 180)
    seconds = rng.uniform(6.0, 9.0)
    rate = rng.choice(RATES)
    level = rng.choice(LEVELS)
    room = rng.choice(list(ROOMS))
    ramp = 0.06
    notes, bends = melodic_events(rng, articulation, low, high, bpm, seconds - 0.6)
    heard = truth_of_slides(notes, bends, ramp) if articulation == "slides" else [(s, e, p) for s, e, p, v in notes]
    stem = "%s-%s-%d" % (family, name, index)
    mid = os.path.join(folder, stem + ".mid")
    raw = os.path.join(folder, stem + ".raw.wav")
    write_midi(mid, program, notes, bends, ramp, bpm=bpm)
    render_midi(mid, raw, rate)
    finish(raw, os.path.join(folder, stem + ".wav"), rate, level, room, seconds)
    os.remove(raw)
    write_truth_notes(os.path.join(folder, stem + ".truth.tsv"), heard)
    median = sorted(p for _, _, p in heard)[len(heard) // 2]
    rows.append(dict(file=stem + ".wav", kind="melodic", family=family, instrument=name, register=register_name(median),
                     articulation=articulation, level=level, room=room, rate=rate, bpm=bpm, kit="-", bass="-",
                     set="held-out" if held_out else "tuned"))


def kit_instruments(kit):
    """Each class's instrument of the kit: its velocity layers as (min, max, gain, samples, rate)."""
    folder = os.path.join(KITS_FOLDER, kit)
    text = open(os.path.join(folder, "drumkit.xml"), encoding="utf-8").read()
    text = re.sub(r'\sxmlns="[^"]+"', "", text, count=1)
    root = ET.fromstring(text)
    instruments = [((i.findtext("name") or "").strip(), i) for i in root.iter("instrument")]
    chosen = {}
    for cls, (pattern, exclude) in CLASS_PATTERNS.items():
        for name, instrument in instruments:
            lower = name.lower()
            if re.search(pattern, lower) and not (exclude and re.search(exclude, lower)):
                layers = layers_of(folder, instrument)
                if layers:
                    chosen[cls] = (float(instrument.findtext("volume") or 1), layers)
                    break
    # A kit with fewer toms plays the missing ones on its nearest.
    for cls, others in [("tom-mid", ["tom-high", "tom-low"]), ("tom-high", ["tom-mid", "tom-low"]), ("tom-low", ["tom-mid", "tom-high"])]:
        if cls not in chosen:
            for other in others:
                if other in chosen:
                    chosen[cls] = chosen[other]
                    break
    return chosen


def layers_of(folder, instrument):
    layers = []
    for layer in instrument.iter("layer"):
        name = layer.findtext("filename")
        if not name or name == "emptySample.flac" or not os.path.exists(os.path.join(folder, name)):
            continue
        data, rate = soundfile.read(os.path.join(folder, name), dtype="float32", always_2d=True)
        mono = data.mean(axis=1)
        if rate != MIX_RATE:
            times = np.arange(int(len(mono) * MIX_RATE / rate)) * rate / MIX_RATE
            mono = np.interp(times, np.arange(len(mono)), mono).astype(np.float32)
        layers.append((float(layer.findtext("min") or 0), float(layer.findtext("max") or 1),
                       float(layer.findtext("gain") or 1), mono))
    return layers


def groove_bar(rng, style, fill):
    """The strokes of one bar of 16 steps: (step, class, velocity)."""
    strokes = []
    if style == "rock":
        for step in range(0, 16, 2):
            strokes.append((step, "closed-hat", 0.8 if step % 4 == 0 else 0.55))
        strokes += [(0, "kick", 1.0), (8, "kick", 0.95), (4, "snare", 1.0), (12, "snare", 1.0)]
        if rng.random() < 0.5:
            strokes.append((10, "kick", 0.8))
        if rng.random() < 0.5:
            strokes = [s for s in strokes if s[0] != 14] + [(14, "open-hat", 0.8)]
    elif style == "sixteenths":
        for step in range(16):
            if step not in (0, 6, 8, 4, 12):
                strokes.append((step, "closed-hat", 0.75 if step % 2 == 0 else 0.45))
        strokes += [(0, "kick", 1.0), (6, "kick", 0.85), (8, "kick", 0.95), (4, "snare", 1.0), (12, "snare", 1.0)]
        if rng.random() < 0.3:
            strokes.append((11, "snare", 0.35))
    elif style == "disco":
        strokes += [(0, "kick", 1.0), (4, "kick", 1.0), (8, "kick", 1.0), (12, "kick", 1.0)]
        strokes += [(4, "snare", 0.9), (12, "snare", 0.9)]
        for step in (2, 6, 10, 14):
            strokes.append((step, "open-hat", 0.8))
    else:  # "funk": syncopated kicks, hats on the off eighths
        strokes += [(0, "kick", 1.0), (3, "kick", 0.8), (10, "kick", 0.9), (4, "snare", 1.0), (12, "snare", 1.0),
                    (7, "snare", 0.4)]
        for step in (2, 6, 8, 14):
            strokes.append((step, "closed-hat", 0.7))
        strokes.append((15, "open-hat", 0.7))
    if fill:
        strokes = [s for s in strokes if s[0] < 8]
        toms = rng.choice([["tom-high", "tom-high", "tom-mid", "tom-mid", "tom-low", "tom-low", "snare", "snare"],
                           ["snare", "tom-high", "snare", "tom-mid", "snare", "tom-low", "tom-low", "kick"],
                           ["tom-high", "tom-mid", "tom-low", "tom-low", "tom-high", "tom-mid", "tom-low", "snare"]])
        for k, cls in enumerate(toms):
            strokes.append((8 + k, cls, rng.uniform(0.7, 1.0)))
    return strokes


def layer_for(layers, velocity):
    fitting = [l for l in layers if l[0] <= velocity <= l[1]]
    return (fitting or layers)[-1]


def make_drums(folder, rng, rows, bass_mid_rate):
    for kit, held_out in KITS:
        instruments = kit_instruments(kit)
        for index, (style, bass, room, fills) in enumerate(
                [("rock", False, "dry", True), ("sixteenths", True, rng.choice(["dry", "room"]), True),
                 ("disco", False, rng.choice(["room", "hall"]), False), ("funk", True, "hall", True),
                 (rng.choice(["rock", "sixteenths"]), True, rng.choice(list(ROOMS)), True),
                 (rng.choice(["disco", "funk"]), False, rng.choice(list(ROOMS)), True)]):
            add_drum_loop(folder, rng, rows, kit, held_out, instruments, style, bass, room, fills, index)


def add_drum_loop(folder, rng, rows, kit, held_out, instruments, style, bass, room, fills, index):
    bpm = rng.randint(60, 180) if style != "sixteenths" else rng.randint(60, 130)
    bars = max(2, int(8.0 / (240.0 / bpm)))
    step_seconds = 60.0 / bpm / 4
    seconds = bars * 16 * step_seconds + 1.0
    rate = rng.choice(RATES)
    level = rng.choice(LEVELS)
    mix = np.zeros(int(seconds * MIX_RATE) + MIX_RATE, dtype=np.float64)
    hats = np.zeros_like(mix)
    strokes = []
    for bar in range(bars):
        fill = fills and bar % 4 == 3
        for step, cls, velocity in groove_bar(rng, style, fill):
            if cls not in instruments:
                continue
            when = 0.2 + (bar * 16 + step) * step_seconds + rng.uniform(-0.004, 0.004)
            strokes.append((when, cls, max(0.2, min(1.0, velocity * rng.uniform(0.85, 1.0)))))
    strokes.sort()
    for when, cls, velocity in strokes:
        volume, layers = instruments[cls]
        low, high, gain, sample = layer_for(layers, velocity)
        at = int(when * MIX_RATE)
        sound = sample * (velocity * gain * volume)
        target = hats if cls.endswith("hat") else mix
        if cls.endswith("hat"):
            # One hi-hat: a new stroke cuts the ring of the one before within 10 ms.
            fade = int(0.01 * MIX_RATE)
            hats[at:at + fade] *= np.linspace(1.0, 0.0, len(hats[at:at + fade]))
            hats[at + fade:] = 0.0
        end = min(len(target), at + len(sound))
        target[at:end] += sound[:end - at]
    mix += hats
    stem = "drums-%s-%d" % (kit.replace(" ", "_").replace(".", ""), index)
    raw = os.path.join(folder, stem + ".raw.wav")
    if bass:
        bass_notes = []
        scale = scale_of(rng)
        line = walk(rng, scale, 33, 52, 64)
        for k in range(bars * 4):
            start = 0.2 + k * 4 * step_seconds
            length = 4 * step_seconds * rng.choice([0.5, 0.9, 0.9])
            bass_notes.append((start, start + length, line[k % len(line)], rng.randint(80, 110)))
        bass_mid = os.path.join(folder, stem + ".bass.mid")
        bass_wav = os.path.join(folder, stem + ".bass.wav")
        write_midi(bass_mid, rng.choice([33, 34, 38]), bass_notes, [], 0.06, bpm=bpm)
        render_midi(bass_mid, bass_wav, MIX_RATE)
        bass_audio, _ = soundfile.read(bass_wav, dtype="float64", always_2d=True)
        bass_audio = bass_audio.mean(axis=1)
        peak_drums = np.max(np.abs(mix)) or 1.0
        bass_audio *= 0.6 * peak_drums / (np.max(np.abs(bass_audio)) or 1.0)
        n = min(len(mix), len(bass_audio))
        mix[:n] += bass_audio[:n]
        os.remove(bass_wav)
        os.rename(bass_mid, os.path.join(folder, stem + ".bass-line.mid"))
    peak = np.max(np.abs(mix)) or 1.0
    soundfile.write(raw, (mix / peak * 0.9).astype(np.float32), MIX_RATE, subtype="FLOAT")
    finish(raw, os.path.join(folder, stem + ".wav"), rate, level, room, seconds)
    os.remove(raw)
    write_drum_midi(os.path.join(folder, stem + ".mid"), strokes, bpm)
    with open(os.path.join(folder, stem + ".truth.tsv"), "w") as out:
        for when, cls, velocity in strokes:
            out.write("%.6f\t%s\n" % (when, "tom" if cls.startswith("tom") else cls))
    rows.append(dict(file=stem + ".wav", kind="drums", family="-", instrument="-", register="-", articulation=style,
                     level=level, room=room, rate=rate, bpm=bpm, kit=kit, bass="bass" if bass else "alone",
                     set="held-out" if held_out else "tuned"))


GM_DRUMS = {"kick": 36, "snare": 38, "closed-hat": 42, "open-hat": 46, "tom-low": 45, "tom-mid": 47, "tom-high": 48}


def write_drum_midi(path, strokes, bpm):
    notes = [(when, when + 0.08, GM_DRUMS[cls], int(velocity * 127)) for when, cls, velocity in strokes]
    midi = mido.MidiFile(ticks_per_beat=960)
    track = mido.MidiTrack()
    midi.tracks.append(track)
    tempo = mido.bpm2tempo(bpm)
    track.append(mido.MetaMessage("set_tempo", tempo=tempo))
    events = []
    for start, end, pitch, velocity in notes:
        events.append((start, 1, mido.Message("note_on", note=pitch, velocity=velocity, channel=9)))
        events.append((end, 0, mido.Message("note_off", note=pitch, velocity=0, channel=9)))
    events.sort(key=lambda e: (e[0], e[1]))
    now = 0
    for when, _, message in events:
        ticks = int(round(mido.second2tick(when, 960, tempo)))
        message.time = max(0, ticks - now)
        now += message.time
        track.append(message)
    midi.save(path)


def main():
    folder = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(seed)
    rows = []
    make_melodic(folder, rng, rows)
    make_drums(folder, rng, rows, MIX_RATE)
    columns = ["file", "kind", "set", "family", "instrument", "register", "articulation", "level", "room", "rate", "bpm",
               "kit", "bass"]
    with open(os.path.join(folder, "material.tsv"), "w") as out:
        out.write("\t".join(columns) + "\n")
        for row in rows:
            out.write("\t".join(str(row[c]) for c in columns) + "\n")
    print("%d files in %s" % (len(rows), folder))


if __name__ == "__main__":
    main()
