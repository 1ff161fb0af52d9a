#pragma once

// The values of the choice parameters "snap", "mode", "quantMode" and "bounceMode", in the
// order of their choices. Tracks keep them as ints, since parameters and trees store numbers.

enum class SnapMode : int
{
    noSync = 0,
    measure,
    beat,
    loop,
    hostLoop
};

enum class RecordMode : int
{
    overdub = 0,
    fixed,
    repeat,
    append,
    overwrite,
    punch
};

enum class QuantMode : int
{
    off = 0,
    adjustBeat,
    quarterNotes,
    sixteenthNotes,
    thirtySecondNotes
};

// Samples between two lines of a quantisation grid; 0 for a mode that has none.
constexpr int quantGridLength (QuantMode mode, int samplesPerQuarter)
{
    switch (mode)
    {
        case QuantMode::quarterNotes:      return samplesPerQuarter;
        case QuantMode::sixteenthNotes:    return samplesPerQuarter / 4;
        case QuantMode::thirtySecondNotes: return samplesPerQuarter / 8;
        case QuantMode::off:
        case QuantMode::adjustBeat:
        default:                           return 0;
    }
}

enum class BounceMode : int
{
    internal = 0,
    exportToFile,
    both
};
