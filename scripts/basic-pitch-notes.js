// Transcribes audio with Spotify's basic-pitch (its npm package and the model it ships) on tfjs,
// for scripts/measure-audio-to-midi-real.sh. Each input is raw 32-bit float mono at 22050 Hz,
// the model's rate; each output lists "onset offset midi-note" in seconds, with the package's
// default thresholds.
// Usage: node basic-pitch-notes.js INPUT.f32 OUTPUT.tsv [INPUT OUTPUT...]
// Run with NODE_PATH pointing at the node_modules that hold @spotify/basic-pitch.
const fs = require('fs');
const path = require('path');
const tf = require('@tensorflow/tfjs');
const { BasicPitch, outputToNotesPoly, addPitchBendsToNoteEvents, noteFramesToTime } = require('@spotify/basic-pitch');

function loadModel() {
    const folder = path.join(path.dirname(require.resolve('@spotify/basic-pitch/package.json')), 'model');
    const json = JSON.parse(fs.readFileSync(path.join(folder, 'model.json'), 'utf8'));
    const specs = [];
    const buffers = [];
    for (const group of json.weightsManifest) {
        specs.push(...group.weights);
        for (const file of group.paths)
            buffers.push(fs.readFileSync(path.join(folder, file)));
    }
    const weights = Buffer.concat(buffers);
    return tf.loadGraphModel(tf.io.fromMemory({
        modelTopology: json.modelTopology,
        weightSpecs: specs,
        weightData: weights.buffer.slice(weights.byteOffset, weights.byteOffset + weights.byteLength),
        format: json.format,
        generatedBy: json.generatedBy,
        convertedBy: json.convertedBy,
    }));
}

async function transcribe(basicPitch, input, output) {
    const bytes = fs.readFileSync(input);
    const audio = new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
    const frames = [], onsets = [], contours = [];
    await basicPitch.evaluateModel(audio, (f, o, c) => { frames.push(...f); onsets.push(...o); contours.push(...c); }, () => {});
    const notes = noteFramesToTime(addPitchBendsToNoteEvents(contours, outputToNotesPoly(frames, onsets, 0.5, 0.3, 11)));
    const lines = notes.map((n) => `${n.startTimeSeconds}\t${n.startTimeSeconds + n.durationSeconds}\t${n.pitchMidi}\t${n.amplitude}`);
    fs.writeFileSync(output, lines.join('\n') + (lines.length ? '\n' : ''));
}

async function main() {
    // tfjs's plain JavaScript back end: its WebAssembly one lacks a kernel the model needs.
    await tf.setBackend('cpu');
    await tf.ready();
    const basicPitch = new BasicPitch(loadModel());
    const args = process.argv.slice(2);
    for (let i = 0; i + 1 < args.length; i += 2)
        await transcribe(basicPitch, args[i], args[i + 1]);
}

main().catch((e) => { console.error(e); process.exit(1); });
