#pragma once

// An EnginePlugin over an engine the test chooses, switched on as a host
// switches an instrument on: sample rate, open, block size, resume (the
// first activation); then host MIDI port 0 feeds the engine's input group 0.

#include "engine/core/Engine.h"
#include "plugin/EnginePlugin.h"
#include "plugin/ProductInfo.h"
#include "plugin/ShellPlugin.h"
#include "tests/plugin/TestHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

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

} // namespace plugintest
