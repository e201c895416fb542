#pragma once

// The plug-in's module started as a host's loader starts it (a private
// settings store, an installation folder the user picks when asked, every
// box answered with its default button), so that instances come from the
// entry point with the module's application behind them; stopped again at
// the end.

#include "plugin/PluginModule.h"
#include "plugin/ProductInfo.h"
#include "plugin/ShellPlugin.h"
#include "tests/plugin/TestHost.h"
#include "tests/support/ConfigDir.h"
#include "tests/support/TempDir.h"

#include "ab/src/VstEffectBase.h"
#include "platform/shell/PF_FileDialog.h"
#include "platform/user/PF_MessageBox.h"

#include <gtest/gtest.h>

namespace plugintest
{

class StartedModule
{
public:
    StartedModule()
        : boxes([](const platform::MessageBoxRequest& box)
                { return box.buttons.empty() ? platform::BoxButton::NONE : box.buttons[box.defaultButton]; }),
          folders(
              [this](platform::FileDialogSession&) {
                  return platform::FileDialogAnswer{true, install.Path().string()};
              })
    {
        SetEditorFailure(false);
        started = LibraryEntryPoint(platform::CurrentModule(), LoaderReason::PROCESS_ATTACH, nullptr) == 1 &&
                  GetPluginModule().IsStarted();
    }
    ~StartedModule()
    {
        while (GetLoadCount() > 0)
            LibraryEntryPoint(platform::CurrentModule(), LoaderReason::PROCESS_DETACH, nullptr);
    }
    StartedModule(const StartedModule&) = delete;
    StartedModule& operator=(const StartedModule&) = delete;

    bool IsStarted() const { return started; }

    // A new instance through the entry point, opened as hosts open it; null
    // with a test failure when that fails.
    platform::vst::AEffect* NewInstance()
    {
        platform::vst::AEffect* effect = PluginMain(TestHost::Callback);
        if (effect == nullptr)
        {
            ADD_FAILURE() << "no instance";
            return nullptr;
        }
        effect->dispatcher(effect, platform::vst::effOpen, 0, 0, nullptr, 0.0f);
        return effect;
    }
    static ShellPlugin* Shell(platform::vst::AEffect* effect)
    {
        return dynamic_cast<ShellPlugin*>(VstEffectBase::FromAEffect(effect));
    }
    static void CloseInstance(platform::vst::AEffect* effect)
    {
        if (effect != nullptr)
            effect->dispatcher(effect, platform::vst::effClose, 0, 0, nullptr, 0.0f);
    }

private:
    TestHost host;
    testsupport::ConfigDir config;
    testsupport::TempDir install;
    platform::ScopedMessageBoxResponder boxes;
    platform::ScopedFileDialogResponder folders;
    bool started = false;
};

} // namespace plugintest
