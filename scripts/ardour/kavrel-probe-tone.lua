ardour {
    ["type"]    = "dsp",
    name        = "Kavrel Probe Tone",
    category    = "Utility",
    license     = "GPLv3",
    author      = "Kavrel",
    description = [[A steady sine into the looper while "On" is set, silence otherwise.]]
}

function dsp_ioconfig ()
    return { { audio_in = 2, audio_out = 2 } }
end

function dsp_params ()
    return { { ["type"] = "input", name = "On", min = 0, max = 1, default = 0, toggled = true } }
end

local rate = 48000
local phase = 0

function dsp_init (sampleRate)
    rate = sampleRate
end

function dsp_run (ins, outs, n_samples)
    local on = CtrlPorts:array ()[1] > 0.5
    local step = 2 * math.pi * 441 / rate

    for c = 1, #outs do
        local out = outs[c]:array ()
        local p = phase
        for i = 1, n_samples do
            out[i] = on and 0.5 * math.sin (p) or 0
            p = p + step
        end
    end

    phase = (phase + n_samples * step) % (2 * math.pi)
end
