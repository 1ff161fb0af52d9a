#pragma once

#include "tracks/Layer.h"
#include "tracks/Loop.h"
#include "views/OpenGLAudioThumbnail.h"

#include <sys/resource.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

// Loops of 8 s at 48 kHz with random waveforms, and thumbnails showing them as the editor's do
// while tracks play, for the render benchmarks.
namespace RenderBenchLoops
{
    inline std::unique_ptr<Loop> loopOf (int layers, std::mt19937& random)
    {
        std::uniform_real_distribution<float> amplitude (0.0f, 1.0f);
        const auto points = [&] {
            Waveform::Points p;

            for (auto& point : p)
                point = amplitude (random);

            return p;
        };
        auto loop = std::make_unique<Loop> (0);

        for (int l = 0; l < layers; ++l)
        {
            auto layer = std::make_shared<Layer>();
            layer->index = l;
            layer->visualizationBuffer.publish (points().data());
            loop->layers->push_back (layer);
        }

        loop->flattenedVisualizationBuffer.publish (points().data());
        loop->currentLayer = layers - 1;
        loop->length = 48000 * 8;
        loop->publishPosition();
        return loop;
    }

    // A thumbnail of `loop` in `mode`, its play-head part way through, five layers shown. As in
    // the editor, a flattened one follows the loop's progress, the layered one a position in
    // samples, `mainPlayhead`.
    inline std::unique_ptr<OpenGLAudioThumbnail> thumbnailOf (Loop& loop, int mode, std::atomic<float>& mainPlayhead)
    {
        const auto flattened = mode == OpenGLAudioThumbnail::flattened;
        auto thumbnail = std::make_unique<OpenGLAudioThumbnail> (flattened ? loop.progress : mainPlayhead, flattened);
        thumbnail->mode = mode;
        thumbnail->loop = &loop;
        thumbnail->totalLength = 48000.0f * 8;
        thumbnail->sampleRate = 48000;
        thumbnail->playbackLayerCount = (int) loop.layers->size();
        thumbnail->visibleLayers = 5;
        loop.progress = 0.4f;
        return thumbnail;
    }

    // Every play-head moves on a hundredth of its loop, as while the tracks play; the layered
    // view's follows the first loop.
    inline void moveOn (std::vector<std::unique_ptr<Loop>>& loops, std::atomic<float>& mainPlayhead)
    {
        for (auto& loop : loops)
            loop->progress = std::fmod (loop->progress.load() + 0.01f, 1.0f);

        mainPlayhead = loops.front()->progress.load() * (float) loops.front()->length;
    }

    // CPU seconds of every thread of the process so far: the software renderer's workers included.
    inline double processCpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        const auto seconds = [] (timeval t) { return (double) t.tv_sec + (double) t.tv_usec / 1.0e6; };
        return seconds (usage.ru_utime) + seconds (usage.ru_stime);
    }
}
