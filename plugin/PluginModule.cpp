/*
 * Starts and stops the services the library shares across its process and answers the host's entry
 * call. The loader's notifications arrive in LibraryEntryPoint, which counts attaches and lets the
 * first one and the last detach reach PluginModule::Init and Exit through the application
 * framework. Init brings up the framework modules before the settings, the settings before the
 * installation-folder check, and the application object last. PluginMain then finds that
 * application and asks it for an instance. startedModules records what came up, so Exit can follow
 * a partial start.
 */
#include "plugin/PluginModule.h"

#include "ab/src/AB_Init.h"
#include "ab/src/VstEffectBase.h"
#include "engine/content/AlertBox.h"
#include "engine/content/FileDialog.h"
#include "engine/content/FileOperations.h"
#include "engine/content/FolderScanner.h"
#include "engine/content/InstallFolders.h"
#include "engine/content/QuickSearchDatabase.h"
#include "engine/content/Settings.h"
#include "engine/core/Engine.h"
#include "engine/dsp/Pow2Table.h"
#include "engine/base/MemoryPool.h"
#include "engine/base/VectorPath.h"
#include "engine/effects/PannerMath.h"
#include "engine/model/ModelClipboard.h"
#include "engine/model/UndoBuffers.h"
#include "engine/params/EngineParamTable.h"
#include "engine/playmodes/TimeMachineProcessor.h"
#include "engine/render/DspModulatorLink.h"
#include "engine/render/InterpolationTables.h"
#include "engine/samples/ConvolutionSampleLink.h"
#include "engine/samples/ExtensionModules.h"
#include "engine/samples/SampleAnalysis.h"
#include "engine/samples/SampleModelLink.h"
#include "engine/script/ScriptConstants.h"
#include "gp/src/Common/GP_Init.h"
#include "gp/src/Common/GP_MessageBox.h"
#include "kelt/src/Framework/ScopedCursor_Kelt.h"
#include "kelt/src/Init_Kelt/ControlTypes_Kelt.h"
#include "kelt/src/Init_Kelt/Init_Kelt.h"
#include "plugin/PendingServices.h"
#include "plugin/PlayerUIHooks.h"
#include "plugin/PluginFactory.h"
#include "plugin/ProductInfo.h"
#include "uia/src/UIA_Application.h"
#include "uia/src/UIA_Events.h"
#include "uia/src/UIA_Init.h"

#include "platform/vst/PF_Vst2.h"

#include <cmath>
#include <new>
#include <xmmintrin.h>

namespace
{
constexpr int32_t ENGINE_TAG_DEFAULT_VOLUME = 138;

int32_t loadCount = 0;
platform::ModuleHandle libraryModule = nullptr; // the library's handle, from every notification

// Which framework modules this process started, so that Exit stops only those.
struct StartedModules
{
    bool gp = false;
    bool uia = false;
    bool kelt = false;
    bool ab = false;
} startedModules;

void StopFrameworkModules()
{
    // Reverse of the start order in Init, each guarded by its own flag; clearing the flags
    // afterwards makes a second call do nothing.
    if (startedModules.ab)
        Exit_AB();
    if (startedModules.kelt)
        Exit_Kelt();
    if (startedModules.uia)
        Exit_UIA();
    if (startedModules.gp)
        Exit_GP();
    startedModules = {};
}
} // namespace

PluginModule& GetPluginModule()
{
    static PluginModule module;
    return module;
}

int32_t GetLoadCount() noexcept
{
    return loadCount;
}

// ---------------------------------------------------------------------------
// Start-up.

bool CheckInstallFolder()
{
    bool chosenByUser = false;
    // Each pass tests the folder as it is currently set. The loop ends with true once a folder
    // exists and accepts a probe folder, or with false when the dialog is cancelled or gives an
    // empty path.
    for (;;)
    {
        Path folder = GetInstallFolder();
        const char* problem = "Installation folder not found. Please select a folder now";
        if (!folder.IsEmpty() && folder.Exists())
        {
            Path probe;
            GetUniqueTempFolder(probe);
            // Being able to create a folder is the test for write access, since existing says
            // nothing about it; the probe is removed at once.
            if (CreateFolderPath(probe) == 0)
            {
                RemoveFolderPath(probe);
                // Settings are written only for a folder the user picked, and only after it passed
                // the test, so a rejected choice is not saved here.
                if (chosenByUser)
                    Settings::Write();
                Path defaults = GetDefaultFolder();
                if (!defaults.Exists())
                    CreateFolderPath(defaults); // a failure here does not stop start-up
                return true;
            }
            problem = "Installation folder is not writable. Please select a folder now";
        }
        AlertBox::Show(problem, AlertBox::BUTTONS_OK | AlertBox::ICON_WARNING, 0);
        FileDialog dialog;
        dialog.kind = FileDialog::KIND_FOLDER;
        dialog.ApplySaveOptions();
        if (!dialog.Run(Path()) || dialog.path.IsEmpty())
            return false;
        if (!SetInstallFolder(dialog.path))
            continue; // the folder cannot be stored: ask again
        chosenByUser = true;
    }
}

bool PluginModule::Init()
{
    const ProductInfo& product = GetProductInfo();
    // A fresh attempt clears an earlier failure; the flag is looked at again near the end, before
    // the application is created.
    SetStartupFailed(false);
    GP_SetAppName(product.applicationName);

    if (Init_GP(GP_VERSION, GP_BUILD_FLAGS) == 0)
    {
        SetStartupFailed(true);
        return false;
    }
    // Set as soon as the module is up: a return further down leaves Exit to stop whatever has its
    // flag set.
    startedModules.gp = true;
    UIA_Startup(UIA_VERSION, GP_BUILD_FLAGS);
    startedModules.uia = true;
    startedModules.kelt = Init_Kelt(KELT_VERSION, GP_BUILD_FLAGS);
    startedModules.ab = Init_AB(AB_VERSION, GP_BUILD_FLAGS);

    Settings::Load();
    libraryModule = GetModuleHandle();

    if (!CheckInstallFolder())
    {
        AlertBox::Show("Installation folder not found. Zamper will terminate.",
                       AlertBox::BUTTONS_OK | AlertBox::ICON_ERROR, 0);
        SetStartupFailed(true);
        return false;
    }

    MemoryCheckSettings memorySettings;
    memorySettings.disableMemoryPaging = Settings::Values().disableMemoryPaging;
    memorySettings.productName = product.applicationName;
    if (CheckSystemMemory(memorySettings) != 0)
    {
        SetStartupFailed(true);
        return false;
    }

    // Converts a linear gain to 6 units per doubling: 1.0 gives 0, 2.0 gives 6 and 0.5 gives -6. A
    // gain of 0 has no logarithm, so the parameter's default is then left alone.
    const double gain = GetDefaultVolumeGain();
    if (gain > 0.0)
        SetEngineParamDefault(ENGINE_TAG_DEFAULT_VOLUME, static_cast<float>(6.0 * std::log2(gain)));
    RegisterClipboardFormats();
    InstallSampleModelLink();
    InstallSampleAnalysis();
    if (BuildInterpolationTables() != TableBuildResult::OK)
    {
        SetStartupFailed(true);
        throw std::bad_alloc(); // reported as an out-of-memory start-up
    }
    InitPow2Table();
    InstallVoiceModulatorLink(&DspModulatorLink());
    DetectWindows9x();
    LoadStreamingModule();
    InstallConvolutionLink(&ConvolutionSampleLink());
    LoadConvolutionModule();
    InitGrainLengthLogs();
    placeholder::InitStreamFileTable();
    InitPannerSineTables();
    InitScriptConstants();
    EngineWorker::Start();
    placeholder::LoadConverterLibrary();
    CreateQuickSearchDatabase();
    if (QuickSearchDatabase* database = GetQuickSearchDatabase())
        database->Load();
    UndoBuffers::CreateFolder(GetInstallFolder());
    // The player's user interface, when installed: its form classes and
    // controls, the volume list, the sequencer module.
    if (GetPlayerUIHooks().init != nullptr)
        GetPlayerUIHooks().init();
    Kelt_RegisterControlTypes();

    UpdateSimdFlag();
    if (VectorPathEnabled())
    {
        SetDenormalFlushOn(true);
        EnableDenormalFlush();
    }
    LoadCursors();
    SetAlertCaption(product.applicationName);

    if (IsStartupFailed())
        return false;
    if (HasApplication())
        return false;
    if (!SetApplication(new PluginFactory()))
        return false; // installed all the same; Exit deletes it
    started = true;
    return true;
}

// ---------------------------------------------------------------------------
// Exit.

void PluginModule::Exit(bool)
{
    // The application goes first, while the services started by Init are still up. Where a later
    // step tests before acting, it is because Init may have returned early.
    if (HasApplication())
        DeleteApplication();
    if (GetPlayerUIHooks().exit != nullptr)
        GetPlayerUIHooks().exit();
    if (QuickSearchDatabase* database = GetQuickSearchDatabase())
    {
        database->Write();
        DestroyQuickSearchDatabase();
    }
    UndoBuffers::DeleteFiles();
    placeholder::UnloadConverterLibrary();
    EngineWorker::Stop();
    FreeInterpolationTables();
    placeholder::ShutdownStreamFileTable();
    UnloadStreamingModule();
    UnloadConvolutionModule();
    ReleaseGlobalMemoryPools();
    // Init loads the settings only after the general services are up, so without that flag there
    // is nothing to save. This has to come before StopFrameworkModules, which clears the flag.
    if (startedModules.gp)
        Settings::SaveAndRelease();
    StopFrameworkModules();
    started = false;
}

// ---------------------------------------------------------------------------
// Loader notifications and the entry call.

int32_t LibraryEntryPoint(platform::ModuleHandle module, LoaderReason reason, void*)
{
    libraryModule = module;
    try
    {
        switch (reason)
        {
        case LoaderReason::PROCESS_ATTACH:
            // Only the first attach starts the framework; the handle is set first so that start-up
            // can ask for it.
            if (loadCount == 0)
            {
                GetPluginModule(); // the module entry exists before it is asked for
                UIA_SetModuleHandle(module);
                UIA_ProcessAttach();
            }
            ++loadCount;
            break;
        case LoaderReason::PROCESS_DETACH:
            // Counts down only from above 0, so a stray detach neither goes negative nor runs the
            // shutdown. With two attaches, the first detach takes 2 to 1 and does nothing more;
            // the second reaches 0 and shuts down.
            if (loadCount > 0 && --loadCount == 0)
            {
                UIA_ProcessDetach();
                UIA_SetModuleHandle(nullptr);
            }
            break;
        case LoaderReason::THREAD_ATTACH:
        case LoaderReason::THREAD_DETACH:
            break;
        }
    }
    catch (...)
    {
        // The loader is told success whatever happened.
    }
    return 1;
}

platform::vst::AEffect* PluginMain(platform::vst::AudioMasterCallback hostCallback) noexcept
{
    try
    {
        // Flush-to-zero for the calling thread; denormals-are-zero stays as it is.
        _mm_setcsr(_mm_getcsr() | 0x8000u);
        // The version query goes out with a null effect pointer because no effect exists yet; a
        // host that answers 0 is turned away.
        if (hostCallback == nullptr ||
            hostCallback(nullptr, platform::vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
            return nullptr;
        UIA_Application* application = UIA_GetApplication();
        if (application == nullptr)
            return nullptr;
        PluginCreateRequest request;
        request.hostCallback = hostCallback;
        if (!application->HandleEvent(UIA_Event::CREATE_PLUGIN, &request) || request.result == nullptr)
            return nullptr;
        if (IsEditorFailure())
        {
            // The effect owns its instance after a successful create, so deleting the effect takes
            // the instance with it.
            delete request.result;
            return nullptr;
        }
        return request.result->GetAEffect();
    }
    catch (...)
    {
        // A C++ exception must not cross into the host; noexcept would otherwise end the process.
        return nullptr;
    }
}
