// Engine::LoadThroughConverter: a foreign patch converted by the converter
// library into the temporary conversions folder, then loaded.
#include "engine/content/AlertBox.h"
#include "engine/content/ConverterLibrary.h"
#include "engine/content/FileOperations.h"
#include "engine/core/ConverterCallbacks.h"
#include "engine/core/Engine.h"
#include "engine/core/EngineEditorWindow.h"

int32_t Engine::LoadThroughConverter(const Path& path, int32_t target)
{
    // The two folder problems show an alert and return -1; the other early exits return
    // LOAD_FAILED without a message.
    const GetSamplerObjectEntry entry = ConverterLibrary::Entry();
    if (entry == nullptr)
        return LOAD_FAILED;
    FileSpec source;
    source.flag32 = 1;
    if (!path.GetFileSpec(source))
        return LOAD_FAILED;
    const Path folder = GetTemporaryConversionsPath();
    if (folder.IsEmpty())
    {
        AlertBox::Show(String("Installation error - Please check InstallDir!"),
                       AlertBox::BUTTONS_OK | AlertBox::ICON_ERROR, 0);
        return -1;
    }
    if (!folder.Exists())
    {
        AlertBox::Show(String("Could not write to temporary folder"), AlertBox::BUTTONS_OK | AlertBox::ICON_ERROR,
                       0);
        return -1;
    }
    std::u16string folderText;
    folder.ToWideString(folderText, PathStyle::BACKSLASH);
    source.extraTexts[0] = folderText; // text4: converted patches
    source.extraTexts[1] = folderText; // text5: converted samples
    const ConverterFileSpec wire = FileSpecToWire(source);

    ConversionContext context;
    ConversionTask task;
    // The task holds plain addresses of locals, so the conversion must be over before this
    // function goes on. The outcome comes back through context.
    task.source = &wire;
    task.context = &context;
    task.entry = entry;
    if (uiService != nullptr)
        uiService->RunModalTask(&RunConversionTask, &task);
    else
    {
        // Without a user interface the same task function runs directly on the calling thread,
        // with a local progress object.
        TaskProgress silent;
        RunConversionTask(&silent, &task);
    }

    // An empty result path is the sign of failure. The folder is still cleaned, as the converter
    // may have left partial output.
    if (context.resultPath.IsEmpty())
    {
        DeleteNonAudioFiles(folder);
        return LOAD_FAILED;
    }
    // Cleaning has to wait until the patch is loaded, because converted patches are written to
    // that same folder.
    const int32_t result = LoadPatchFile(target, context.resultPath, false, false, false);
    DeleteNonAudioFiles(folder);
    return result;
}
