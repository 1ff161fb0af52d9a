#pragma once

// One note of a MIDI layer, a plain value.
struct MidiNote
{
    int num = 0;     // note number; only the low 7 bits are sent
    float vel = 0.0f; // 0 to 1, MIDI velocity / 127
    int start = 0;   // samples from the start of the loop
    int length = 0;  // samples; 0 while the note is still held during recording
};
