#include "engine/samples/ExtensionModules.h"

#include "engine/samples/StreamingWorker.h"
#include "platform/kernel/PF_Library.h"

#include <atomic>
#include <mutex>

namespace
{

struct StreamingLibrary
{
    std::mutex lock; // load and unload
    platform::LibraryHandle handle = nullptr;
    StreamingExports exports;
    StreamingModuleVersion version;
    std::string folder;
    std::string lastError;
};

StreamingLibrary& Streaming()
{
    static StreamingLibrary library;
    return library;
}

std::atomic<const StreamingExports*> streamingExports{nullptr};
std::atomic<bool> convolutionLoaded{false};

template <typename Fn> bool Resolve(platform::LibraryHandle handle, const char* name, Fn& entry)
{
    entry = reinterpret_cast<Fn>(platform::FindLibrarySymbol(handle, name));
    return entry != nullptr;
}

// Loads the library file and checks it; true with the library's handle,
// exports and version in `library`, else false with the reason.
bool TryLoad(StreamingLibrary& library, const std::string& file)
{
    std::string error;
    platform::LibraryHandle handle = platform::OpenLibrary(file, error);
    if (handle == nullptr)
    {
        library.lastError = file + ": " + error;
        return false;
    }
    auto fail = [&](const std::string& why)
    {
        platform::CloseLibrary(handle);
        library.lastError = file + ": " + why;
        return false;
    };
    const auto* record = static_cast<const StreamingVersionRecord*>(
        platform::FindLibrarySymbol(handle, streaming_exports::VERSION_SYMBOL));
    if (record == nullptr || record->magic != STREAMING_VERSION_MAGIC)
        return fail("no version record");
    if (record->major != STREAMING_VERSION_MAJOR || record->minor < STREAMING_MIN_MINOR)
        return fail("version " + std::to_string(record->major) + "." + std::to_string(record->minor) + "." +
                    std::to_string(record->patch) + " is not " + std::to_string(STREAMING_VERSION_MAJOR) + "." +
                    std::to_string(STREAMING_MIN_MINOR) + " or a later " +
                    std::to_string(STREAMING_VERSION_MAJOR) + ".x");
    StreamingExports exports;
    namespace names = streaming_exports;
    if (!Resolve(handle, names::INITIALIZE, exports.initialize) ||
        !Resolve(handle, names::TERMINATE, exports.terminate) ||
        !Resolve(handle, names::SET_BUFFER_SIZE, exports.setBufferSize) ||
        !Resolve(handle, names::LOAD_SEGMENT, exports.loadSegment) ||
        !Resolve(handle, names::GET_SEGMENT, exports.getSegment) ||
        !Resolve(handle, names::GET_NUM_CLIENTS, exports.getNumClients))
        return fail("an entry is missing");
    library.handle = handle;
    library.exports = exports;
    library.version = {record->major, record->minor, record->patch};
    return true;
}

} // namespace

void SetStreamingModuleFolder(const std::string& folder)
{
    StreamingLibrary& library = Streaming();
    std::lock_guard<std::mutex> lock(library.lock);
    library.folder = folder;
}

bool LoadStreamingModule()
{
    StreamingLibrary& library = Streaming();
    std::lock_guard<std::mutex> lock(library.lock);
    if (library.handle != nullptr)
        return true;
    library.lastError.clear();

    // Only absolute folders: the configured one, then the engine's own.
    std::string folders[2] = {library.folder,
                              platform::FolderOfModuleAt(reinterpret_cast<const void*>(&LoadStreamingModule))};
    bool found = false;
    for (const std::string& folder : folders)
    {
        if (folder.empty() || folder[0] != '/')
            continue;
        const std::string file = folder + (folder.back() == '/' ? "" : "/") + STREAMING_LIBRARY_FILE;
        if (!platform::RegularFileExists(file))
            continue;
        found = true;
        if (TryLoad(library, file))
            break;
    }
    if (library.handle == nullptr)
    {
        if (!found)
            library.lastError = std::string(STREAMING_LIBRARY_FILE) + " was not found";
        return false;
    }
    if (!StreamingWorker::Start())
    {
        platform::CloseLibrary(library.handle);
        library.handle = nullptr;
        library.lastError = "the streaming worker's thread could not be started";
        return false;
    }
    streamingExports.store(&library.exports, std::memory_order_release);
    return true;
}

void UnloadStreamingModule()
{
    StreamingLibrary& library = Streaming();
    std::lock_guard<std::mutex> lock(library.lock);
    StreamingWorker::Stop();
    if (library.handle == nullptr)
        return;
    // Nothing calls into the library any more. It stays mapped: the unload
    // runs while the engine's own library is being unloaded, and unloading
    // another library from inside that is not safe. A later load finds it
    // again.
    streamingExports.store(nullptr, std::memory_order_release);
    library.handle = nullptr;
    library.exports = StreamingExports{};
    library.version = StreamingModuleVersion{};
}

bool StreamingModuleLoaded() noexcept
{
    return streamingExports.load(std::memory_order_acquire) != nullptr;
}

std::string StreamingModuleLoadError()
{
    StreamingLibrary& library = Streaming();
    std::lock_guard<std::mutex> lock(library.lock);
    return library.lastError;
}

const StreamingExports* GetStreamingExports() noexcept
{
    return streamingExports.load(std::memory_order_acquire);
}

bool GetStreamingModuleVersion(StreamingModuleVersion& version) noexcept
{
    if (!StreamingModuleLoaded())
        return false;
    version = Streaming().version;
    return true;
}

bool LoadConvolutionModule()
{
    // Stands in for loading the convolution extension library and resolving
    // its exports: there is none for this platform, so the flag stays clear.
    return convolutionLoaded.load();
}

void UnloadConvolutionModule()
{
}

bool ConvolutionModuleLoaded() noexcept
{
    return convolutionLoaded.load(std::memory_order_acquire);
}

String GetConvolutionModuleVersion()
{
    return String();
}

String FormatStreamingVersion(const StreamingModuleVersion* version)
{
    String text;
    if (version != nullptr)
        text.Format("QSX version: %d.%d.%d", version->major, version->minor, version->patch);
    else
        text = "QSX version: -";
    return text;
}

String FormatConvolutionVersion(const char* versionText)
{
    String text;
    if (versionText != nullptr && versionText[0] != '\0')
        text.Format("VOV version: %s", versionText);
    else
        text = "VOV version: -";
    return text;
}

String StreamingVersionText()
{
    StreamingModuleVersion version;
    return FormatStreamingVersion(GetStreamingModuleVersion(version) ? &version : nullptr);
}

String ConvolutionVersionText()
{
    if (!ConvolutionModuleLoaded())
        return FormatConvolutionVersion(nullptr);
    String version = GetConvolutionModuleVersion();
    return FormatConvolutionVersion(version.CStr());
}
