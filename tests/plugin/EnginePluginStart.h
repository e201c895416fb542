#pragma once

// An EnginePlugin over an engine the test chooses, switched on as a host
// switches an instrument on: sample rate, open, block size, resume (the
// first activation); then host MIDI port 0 feeds the engine's input group 0.
// And one host block driven through the effect as a host drives it.

#include "engine/core/Engine.h"
#include "plugin/EnginePlugin.h"
#include "plugin/ProductInfo.h"
#include "plugin/ShellPlugin.h"
#include "tests/plugin/TestHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace plugintest
{

// The plug-in, its engine (of type E) handed out through `engine`; null,
// with a test failure, when a step fails.
template <class E = Engine>
std::unique_ptr<EnginePlugin> StartEnginePlugin(E*& engine, float sampleRate, int32_t blockSize)
{
    SetEditorFailure(false);
    SetStartupFailed(false);
    auto plugin = std::make_unique<EnginePlugin>(TestHost::Callback,
                                                 [&engine]
                                                 {
                                                     engine = new E();
                                                     return engine;
                                                 });
    ShellPlugin* effect = plugin->GetEffect();
    if (engine == nullptr || effect == nullptr)
    {
        ADD_FAILURE() << "the plug-in has no engine";
        return nullptr;
    }
    effect->SetSampleRate(sampleRate);
    if (!plugin->Open(nullptr))
    {
        ADD_FAILURE() << "the plug-in does not open";
        return nullptr;
    }
    effect->SetBlockSize(blockSize);
    effect->Resume();
    engine->midiInputPorts[0].assignedGroup = 0;
    return plugin;
}

// One host block: the events (when given), then processReplacing of
// `frames` straight into left and right, which are first resized and filled
// with `fill` (so that frames the plug-in leaves alone show).
inline void RenderStereoBlock(ShellPlugin& effect, int32_t frames, EventList* events,
                              std::vector<float>& left, std::vector<float>& right, float fill = 9.0f)
{
    if (events != nullptr)
        effect.ProcessEvents(events->Get());
    left.assign(static_cast<size_t>(frames), fill);
    right.assign(static_cast<size_t>(frames), fill);
    float* outputs[2] = {left.data(), right.data()};
    effect.ProcessReplacing(nullptr, outputs, frames);
}

// The same block, its output appended to left and right.
inline void AppendStereoBlock(ShellPlugin& effect, int32_t frames, EventList* events,
                              std::vector<float>& left, std::vector<float>& right, float fill = 9.0f)
{
    std::vector<float> l, r;
    RenderStereoBlock(effect, frames, events, l, r, fill);
    left.insert(left.end(), l.begin(), l.end());
    right.insert(right.end(), r.begin(), r.end());
}

} // namespace plugintest
