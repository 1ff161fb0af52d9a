ardour {
    ["type"]    = "dsp",
    name        = "Kavrel Probe Meter",
    category    = "Utility",
    license     = "GPLv3",
    author      = "Kavrel",
    description = [[Keeps the peak of its input since its last reset, for a session script to read.]]
}

function dsp_ioconfig ()
    return { { audio_in = 2, audio_out = 2 } }
end

function dsp_init (sampleRate)
    self:shmem ():allocate (1)
    self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
    local shared = self:shmem ():to_float (0):array ()
    local peak = shared[1]

    for c = 1, #ins do
        peak = ARDOUR.DSP.compute_peak (ins[c], n_samples, peak)
        if not ins[c]:sameinstance (outs[c]) then
            ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples)
        end
    end

    shared[1] = peak
end
