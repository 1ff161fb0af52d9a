#!/usr/bin/python3
"""Scores the audio-to-MIDI conversion, aubio and basic-pitch on recorded-instrument material.

Scoring follows mir_eval: melodic notes match with the onset within 50 ms and the pitch within
50 cents (note F; "with offsets" also asks for mir_eval's default offset rule), drum strokes match
with the onset within 50 ms (strokes less than 30 ms apart are one onset). A drum class is judged
on the strokes that sound alone (no other within 50 ms) and were found. Figures are pooled over
the files of a row (matches over all notes), not averaged per file.

Usage: audio-to-midi-real-scores.py MATERIAL-FOLDER PROBE BASIC-PITCH-FOLDER [--no-basic-pitch]
[--no-aubio] [--kept-basic-pitch] [--set tuned|held-out] [--only TEXT] [--files]

basic-pitch takes about two seconds of processor time per second of audio on tfjs's JavaScript
back end: --kept-basic-pitch scores it only on the files it has already transcribed (the row
"basic-pitch's files" then compares the converters on those).
"""

import collections
import os
import subprocess
import sys
import tempfile
import time

import mir_eval
import numpy as np

DRUM_NOTES = {"kick": {35, 36}, "snare": {38, 40, 37}, "closed-hat": {42, 44}, "open-hat": {46},
              "tom": {41, 43, 45, 47, 48, 50}}
NOTE_CLASS = {n: c for c, ns in DRUM_NOTES.items() for n in ns}


def read_material(folder):
    with open(os.path.join(folder, "material.tsv")) as f:
        header = f.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f if line.strip()]


def read_truth(folder, row):
    path = os.path.join(folder, row["file"].replace(".wav", ".truth.tsv"))
    rows = [line.rstrip("\n").split("\t") for line in open(path) if line.strip()]
    if row["kind"] == "melodic":
        return [(float(a), float(b), int(c)) for a, b, c in rows]
    return [(float(a), c) for a, c in rows]


def cpu_of_children():
    t = os.times()
    return t.children_user + t.children_system


def run_kavrel(probe, folder, rows):
    """Mode, notes and processor seconds per file, from one run of the probe over all files."""
    files = [os.path.join(folder, r["file"]) for r in rows]
    out = subprocess.run([probe] + files, check=True, capture_output=True, text=True).stdout
    results, current = {}, None
    for line in out.splitlines():
        parts = line.split(" ")
        if parts[0] == "file":
            current = {"notes": [], "mode": 0, "cpu": 0.0, "seconds": 0.0}
            results[os.path.basename(line[5:])] = current
        elif parts[0] == "mode":
            current.update(mode=int(parts[1]), seconds=float(parts[3]), cpu=float(parts[5]))
        elif parts[0] == "note":
            current["notes"].append((float(parts[1]), float(parts[2]), int(parts[3])))
    return results


def numbers(command):
    out = subprocess.run(command, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        try:
            rows.append([float(v) for v in line.split()])
        except ValueError:
            pass
    return rows


def run_aubio(folder, rows):
    """aubio's notes or onsets; kept next to the audio, so a second run reuses them."""
    results = {}
    for row in rows:
        path = os.path.join(folder, row["file"])
        kept = path.replace(".wav", ".aubio.tsv")
        cpu = 0.0
        if not os.path.exists(kept) or os.path.getmtime(kept) < os.path.getmtime(path):
            before = cpu_of_children()
            if row["kind"] == "melodic":
                notes = [(r[1], r[2], int(round(r[0]))) for r in numbers(["aubionotes", "-i", path]) if len(r) == 3]
            else:
                notes = [(r[0], r[0] + 0.08, -1) for r in numbers(["aubioonset", "-i", path]) if len(r) == 1]
            cpu = cpu_of_children() - before
            with open(kept, "w") as out:
                out.write("cpu\t%f\n" % cpu)
                out.writelines("%f\t%f\t%d\n" % n for n in notes)
        lines = [line.rstrip("\n").split("\t") for line in open(kept) if line.strip()]
        cpu = float(lines[0][1])
        notes = [(float(a), float(b), int(c)) for a, b, c in lines[1:]]
        results[row["file"]] = {"notes": notes, "cpu": cpu}
    return results


def run_basic_pitch(folder, rows, bp_folder, kept_only):
    """basic-pitch's notes for the melodic files; kept next to the audio, so a second run reuses them.
    With `kept_only`, only the files it has already transcribed."""
    melodic = [r for r in rows if r["kind"] == "melodic"]
    todo = []
    for row in melodic:
        wav = os.path.join(folder, row["file"])
        out = wav.replace(".wav", ".basic-pitch.tsv")
        if not os.path.exists(out) or os.path.getmtime(out) < os.path.getmtime(wav):
            todo.append((wav, out))
    if kept_only:
        melodic = [r for r in melodic if os.path.join(folder, r["file"]) not in {w for w, _ in todo}]
        todo = []
    cpu = 0.0
    if todo:
        with tempfile.TemporaryDirectory() as scratch:
            jobs = [[], []]
            for k, (wav, out) in enumerate(todo):
                raw = os.path.join(scratch, "%d.f32" % k)
                subprocess.run(["sox", wav, "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1", "-r", "22050", raw],
                               check=True)
                jobs[k % 2] += [raw, out]
            env = dict(os.environ, NODE_PATH=os.path.join(bp_folder, "node_modules"))
            script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "basic-pitch-notes.js")
            before = cpu_of_children()
            processes = [subprocess.Popen(["node", script] + job, env=env) for job in jobs if job]
            for p in processes:
                p.wait()
            cpu = cpu_of_children() - before
    results = {}
    for row in melodic:
        out = os.path.join(folder, row["file"].replace(".wav", ".basic-pitch.tsv"))
        notes = []
        for line in open(out):
            if line.strip():
                a, b, c, amp = line.split("\t")
                notes.append((float(a), float(b), int(c), float(amp)))
        results[row["file"]] = {"notes": [n[:3] for n in notes], "line": as_one_line(notes)}
    return results, cpu


def as_one_line(notes):
    """One note at a time: a louder note cuts the one sounding, a softer one under it is dropped."""
    kept = []
    for start, end, pitch, amp in sorted(notes):
        if kept and start < kept[-1][1]:
            if amp > kept[-1][3]:
                kept[-1] = (kept[-1][0], start, kept[-1][2], kept[-1][3])
            else:
                continue
        kept.append((start, end, pitch, amp))
    return [(s, e, p) for s, e, p, a in kept if e > s]


def hz(midi):
    return 440.0 * 2.0 ** ((np.asarray(midi, dtype=float) - 69.0) / 12.0)


def note_counts(truth, found, offsets=False):
    """(matched, true, found) by mir_eval's note rules."""
    found = [n for n in found if n[1] > n[0] and n[2] >= 0]
    if not truth or not found:
        return 0, len(truth), len(found)
    ref_i = np.array([[a, b] for a, b, _ in truth])
    est_i = np.array([[a, b] for a, b, _ in found])
    matching = mir_eval.transcription.match_notes(ref_i, hz([p for _, _, p in truth]), est_i, hz([p for _, _, p in found]),
                                                  onset_tolerance=0.05, pitch_tolerance=50.0,
                                                  offset_ratio=0.2 if offsets else None)
    return len(matching), len(truth), len(found)


def merged_onsets(strokes):
    onsets = []
    for when, _ in sorted(strokes):
        if not onsets or when - onsets[-1] >= 0.03:
            onsets.append(when)
    return onsets


def drum_counts(truth, found, classes):
    """(matched, true, found) for the onsets; counts of right classes into `classes`."""
    ref = np.array(merged_onsets(truth))
    est = np.array(sorted({round(n[0], 6) for n in found}))
    if len(ref) == 0 or len(est) == 0:
        return 0, len(ref), len(est)
    matching = mir_eval.util.match_events(ref, est, 0.05)
    if classes is not None:
        notes_at = collections.defaultdict(list)
        for n in found:
            notes_at[round(n[0], 6)].append(n[2])
        est_of_ref = {r: e for r, e in matching}
        times = sorted(truth)
        for k, (when, cls) in enumerate(times):
            alone = all(abs(other - when) >= 0.05 for j, (other, _) in enumerate(times) if j != k)
            if not alone:
                continue
            r = int(np.argmin(np.abs(ref - when)))
            if r not in est_of_ref:
                continue
            named = [NOTE_CLASS.get(n, str(n)) for n in notes_at[round(est[est_of_ref[r]], 6)]]
            classes[cls][0] += 1
            classes[cls][1] += cls in named
            classes[cls][2][named[0] if named else "-"] += 1
    return len(matching), len(ref), len(est)


def f_of(matched, true, found):
    if true == 0 and found == 0:
        return float("nan")
    p = matched / found if found else 0.0
    r = matched / true if true else 0.0
    return 2 * p * r / (p + r) if p + r > 0 else 0.0


class Tally:
    def __init__(self):
        self.counts = collections.defaultdict(lambda: [0, 0, 0])
        self.files = 0

    def add(self, tool, counts):
        c = self.counts[tool]
        for i in range(3):
            c[i] += counts[i]

    def f(self, tool):
        return f_of(*self.counts[tool]) if tool in self.counts else float("nan")


def cell(value):
    return "   -  " if value != value else "%6.3f" % value


def print_table(title, groups, tools, names):
    print("\n%s" % title)
    print("  %-26s %5s " % ("", "files") + " ".join("%14s" % n for n in names))
    for key in sorted(groups, key=lambda k: (k != "all", k)):
        t = groups[key]
        print("  %-26s %5d " % (key, t.files) + " ".join("%14s" % cell(t.f(tool)) for tool in tools))


def main():
    args = sys.argv[1:]
    folder, probe, bp_folder = args[0], args[1], args[2]
    use_bp = "--no-basic-pitch" not in args
    use_aubio = "--no-aubio" not in args
    only_set = args[args.index("--set") + 1] if "--set" in args else None
    only = args[args.index("--only") + 1] if "--only" in args else None
    print_files = "--files" in args
    rows = read_material(folder)
    if only_set:
        rows = [r for r in rows if r["set"] == only_set]
    if only:
        rows = [r for r in rows if only in r["file"]]

    kavrel = run_kavrel(probe, folder, rows)
    aubio = run_aubio(folder, rows) if use_aubio else {}
    bp, bp_cpu = run_basic_pitch(folder, rows, bp_folder, "--kept-basic-pitch" in args) if use_bp else ({}, 0.0)

    melodic_groups = collections.defaultdict(Tally)
    drum_groups = collections.defaultdict(Tally)
    classes = collections.defaultdict(lambda: collections.defaultdict(lambda: [0, 0, collections.Counter()]))
    mode_wrong, audio_seconds, kavrel_cpu, slowest = [], 0.0, 0.0, 0.0
    for row in rows:
        truth = read_truth(folder, row)
        k = kavrel[row["file"]]
        audio_seconds += k["seconds"]
        kavrel_cpu += k["cpu"]
        slowest = max(slowest, k["cpu"] / max(k["seconds"], 1e-9))
        expected = 1 if row["kind"] == "melodic" else 2
        if k["mode"] != expected:
            mode_wrong.append(row["file"])
        if row["kind"] == "melodic":
            keys = ["all", "set " + row["set"], "family " + row["family"], "register " + row["register"],
                    "articulation " + row["articulation"], "room " + row["room"], "level %s dB" % row["level"],
                    "rate " + row["rate"]]
            counts = {"kavrel": note_counts(truth, k["notes"]), "kavrel-off": note_counts(truth, k["notes"], True)}
            if row["file"] in bp:
                keys.append("basic-pitch's files")
                counts["bp"] = note_counts(truth, bp[row["file"]]["notes"])
                counts["bp-line"] = note_counts(truth, bp[row["file"]]["line"])
                counts["bp-off"] = note_counts(truth, bp[row["file"]]["notes"], True)
            if row["file"] in aubio:
                counts["aubio"] = note_counts(truth, aubio[row["file"]]["notes"])
            groups = melodic_groups
        else:
            keys = ["all", "set " + row["set"], "kit " + row["kit"], "with bass" if row["bass"] == "bass" else "alone",
                    "room " + row["room"], "groove " + row["articulation"], "level %s dB" % row["level"]]
            counts = {"kavrel": drum_counts(truth, k["notes"], None)}
            with_bass = "with bass" if row["bass"] == "bass" else "alone"
            for key in ("all", with_bass, "set " + row["set"], "kit " + row["kit"], "kit %s, %s" % (row["kit"], with_bass)):
                drum_counts(truth, k["notes"], classes[key])
            if row["file"] in aubio:
                counts["aubio"] = drum_counts(truth, aubio[row["file"]]["notes"], None)
            groups = drum_groups
        for key in keys:
            groups[key].files += 1
            for tool, c in counts.items():
                groups[key].add(tool, c)
        if print_files:
            print("%-48s mode %d  F %s" % (row["file"], k["mode"], cell(f_of(*counts["kavrel"]))))

    if melodic_groups:
        print_table("Melodic note F (onset 50 ms, pitch 50 cents)", melodic_groups,
                    ["kavrel", "bp", "bp-line", "aubio", "kavrel-off", "bp-off"],
                    ["Kavrel", "basic-pitch", "bp one line", "aubio", "Kavrel offs", "bp offs"])
    if drum_groups:
        print_table("Drum onset F (50 ms)", drum_groups, ["kavrel", "aubio"], ["Kavrel", "aubio"])
        print("\nDrum class right (strokes alone, found)")
        print("  %-40s " % "" + " ".join("%22s" % c for c in DRUM_NOTES))
        for key in sorted(classes, key=lambda k: (k != "all", k)):
            print("  %-40s " % key + " ".join(
                "%22s" % ("%5.2f (%4d of %4d)" % (classes[key][c][1] / classes[key][c][0], classes[key][c][1], classes[key][c][0])
                          if classes[key][c][0] else "-") for c in DRUM_NOTES))
        print("\nNamed as (all strokes alone, found)")
        for c in DRUM_NOTES:
            counter = classes["all"][c][2]
            print("  %-12s %s" % (c, ", ".join("%s %d" % kv for kv in counter.most_common())))
    print("\nMode right: %d of %d%s" % (len(rows) - len(mode_wrong), len(rows),
                                       (" (wrong: " + ", ".join(mode_wrong) + ")") if mode_wrong else ""))
    print("Kavrel CPU: %.4f s per second of audio (slowest file %.4f)" % (kavrel_cpu / max(audio_seconds, 1e-9), slowest))
    if aubio:
        print("aubio CPU: %.4f s per second of audio" % (sum(a["cpu"] for a in aubio.values()) / max(audio_seconds, 1e-9)))
    if bp_cpu > 0:
        melodic_seconds = sum(kavrel[r["file"]]["seconds"] for r in rows if r["kind"] == "melodic")
        print("basic-pitch CPU: %.4f s per second of audio" % (bp_cpu / max(melodic_seconds, 1e-9)))


if __name__ == "__main__":
    main()
