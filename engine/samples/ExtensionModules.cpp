/*
 * Finds, checks and publishes two optional shared libraries, and formats their versions as text.
 * Each library has one static record guarded by its own mutex, plus an atomic pointer to the
 * record's entries that readers load without the mutex. A load goes through SearchAndLoad and
 * TryLoad, which fill the record, and stores the pointer last. An unload clears the pointer first
 * and then resets the record, so the pointer doubles as the loaded flag.
 */
#include "engine/samples/ExtensionModules.h"

#include "engine/effects/ConvolutionExtension.h"
#include "engine/samples/StreamingWorker.h"
#include "platform/kernel/PF_Library.h"

#include <atomic>
#include <mutex>

namespace
{

// Both libraries' versions have the same three numbers.
using ExtensionVersion = StreamingModuleVersion;

// One companion library: its handle, resolved entries and version while
// loaded, the configured folder and the reason of the last failed load.
template <typename Exports> struct ExtensionLibrary
{
    // Also guards folder and lastError, which the setters and the error getters reach from outside
    // a load.
    std::mutex lock; // load and unload
    platform::LibraryHandle handle = nullptr;
    Exports exports;
    ExtensionVersion version;
    std::string folder;
    std::string lastError;
};

// Built at the first call and never moved, which lets streamingExports point straight into its
// exports member.
ExtensionLibrary<StreamingExports>& Streaming()
{
    static ExtensionLibrary<StreamingExports> library;
    return library;
}

ExtensionLibrary<ConvolutionExports>& Convolution()
{
    static ExtensionLibrary<ConvolutionExports> library;
    return library;
}

// The release store that sets a pointer comes after the record is filled, so a reader whose
// acquire load sees it non-null also sees complete entries and version.
std::atomic<const StreamingExports*> streamingExports{nullptr};
std::atomic<const ConvolutionExports*> convolutionExports{nullptr};

// A missing symbol leaves the entry null and returns false, which ends the && chain of the caller.
template <typename Fn> bool Resolve(platform::LibraryHandle handle, const char* name, Fn& entry)
{
    entry = reinterpret_cast<Fn>(platform::FindLibrarySymbol(handle, name));
    return entry != nullptr;
}

// What the loader checks of a library: its version record (the same layout
// for both: magic, major, minor, patch) and how its entries resolve.
struct VersionRule
{
    const char* symbol;
    uint32_t magic;
    int32_t major;
    int32_t minMinor;
};

struct VersionFields
{
    uint32_t magic;
    int32_t major;
    int32_t minor;
    int32_t patch;
};
// Only the sizes are compared here. The order and meaning of the four fields must be kept in step
// with both record types by hand, since TryLoad reads either one through VersionFields.
static_assert(sizeof(VersionFields) == sizeof(StreamingVersionRecord) &&
              sizeof(VersionFields) == sizeof(ConvolutionVersionRecord));

// Loads the library file and checks it; true with the library's handle,
// exports and version in `library`, else false with the reason.
template <typename Exports, typename ResolveAll>
bool TryLoad(ExtensionLibrary<Exports>& library, const std::string& file, const VersionRule& rule,
             ResolveAll resolveAll)
{
    std::string error;
    platform::LibraryHandle handle = platform::OpenLibrary(file, error);
    if (handle == nullptr)
    {
        library.lastError = file + ": " + error;
        return false;
    }
    // Every refusal after the open goes through here, so the handle is closed and the reason kept.
    // The reason is a finished string before the close, which matters because the version numbers
    // in it are read from memory inside the library.
    auto fail = [&](const std::string& why)
    {
        platform::CloseLibrary(handle);
        library.lastError = file + ": " + why;
        return false;
    };
    const auto* record = static_cast<const VersionFields*>(platform::FindLibrarySymbol(handle, rule.symbol));
    if (record == nullptr || record->magic != rule.magic)
        return fail("no version record");
    // The major number must match exactly and the minor must reach the minimum; patch is not
    // compared. A rule of major 2 and minor 3 accepts 2.3.0 and 2.7.1 but refuses 2.2.9 and 3.0.0.
    if (record->major != rule.major || record->minor < rule.minMinor)
        return fail("version " + std::to_string(record->major) + "." + std::to_string(record->minor) + "." +
                    std::to_string(record->patch) + " is not " + std::to_string(rule.major) + "." +
                    std::to_string(rule.minMinor) + " or a later " + std::to_string(rule.major) + ".x");
    // Resolved into a local first, so a library that lacks an entry leaves the record's exports,
    // handle and version untouched.
    Exports exports;
    if (!resolveAll(handle, exports))
        return fail("an entry is missing");
    library.handle = handle;
    library.exports = exports;
    library.version = {record->major, record->minor, record->patch};
    return true;
}

// Looks for `fileName` in the configured folder, then beside the engine's
// own module (absolute folders only), and loads the first that passes
// TryLoad. Under the library's lock.
template <typename Exports, typename ResolveAll>
bool SearchAndLoad(ExtensionLibrary<Exports>& library, const char* fileName, const VersionRule& rule,
                   ResolveAll resolveAll)
{
    library.lastError.clear();
    // The address of a function compiled into the engine identifies the engine's own module. Any
    // such function would do, so the convolution search uses this one too.
    std::string folders[2] = {library.folder,
                              platform::FolderOfModuleAt(reinterpret_cast<const void*>(&LoadStreamingModule))};
    bool found = false;
    for (const std::string& folder : folders)
    {
        if (folder.empty() || folder[0] != '/')
            continue;
        // A trailing slash is not doubled: "/opt/a" and "/opt/a/" both give "/opt/a/" followed by
        // the file name.
        const std::string file = folder + (folder.back() == '/' ? "" : "/") + fileName;
        if (!platform::RegularFileExists(file))
            continue;
        // A file that exists but is refused does not end the search; the next folder is still
        // tried. Setting found keeps the "was not found" text from replacing the refusal's reason,
        // and if both folders hold a refused file, the second reason remains.
        found = true;
        if (TryLoad(library, file, rule, resolveAll))
            return true;
    }
    if (!found)
        library.lastError = std::string(fileName) + " was not found";
    return false;
}

bool ResolveStreaming(platform::LibraryHandle handle, StreamingExports& exports)
{
    namespace names = streaming_exports;
    return Resolve(handle, names::INITIALIZE, exports.initialize) &&
           Resolve(handle, names::TERMINATE, exports.terminate) &&
           Resolve(handle, names::SET_BUFFER_SIZE, exports.setBufferSize) &&
           Resolve(handle, names::LOAD_SEGMENT, exports.loadSegment) &&
           Resolve(handle, names::GET_SEGMENT, exports.getSegment) &&
           Resolve(handle, names::GET_NUM_CLIENTS, exports.getNumClients);
}

bool ResolveConvolution(platform::LibraryHandle handle, ConvolutionExports& exports)
{
    namespace names = convolution_exports;
    return Resolve(handle, names::CREATE, exports.create) && Resolve(handle, names::FREE, exports.free) &&
           Resolve(handle, names::RESET, exports.reset) && Resolve(handle, names::SET_IR, exports.setIR) &&
           Resolve(handle, names::PROCESS, exports.process) &&
           Resolve(handle, names::GET_NUM_INSTANCES, exports.getNumInstances) &&
           Resolve(handle, names::GET_NUM_TAIL_SAMPLES, exports.getNumTailSamples) &&
           Resolve(handle, names::GET_IMPULSE, exports.getImpulse) &&
           Resolve(handle, names::SET_PARAMETERS, exports.setParameters) &&
           Resolve(handle, names::SET_ENVELOPE, exports.setEnvelope) &&
           Resolve(handle, names::COMMIT, exports.commit);
}

// Forgets a loaded library: nothing calls into it any more. It stays mapped:
// the unload runs while the engine's own library is being unloaded, and
// unloading another library from inside that is not safe. A later load
// finds it again.
template <typename Exports> void Forget(ExtensionLibrary<Exports>& library)
{
    // A null handle is what lets a later load run again instead of returning early. The callers
    // clear the atomic pointer before coming here, because it points at the exports reset below.
    library.handle = nullptr;
    library.exports = Exports{};
    library.version = ExtensionVersion{};
}

} // namespace

void SetStreamingModuleFolder(const std::string& folder)
{
    auto& library = Streaming();
    std::lock_guard<std::mutex> lock(library.lock);
    library.folder = folder;
}

bool LoadStreamingModule()
{
    auto& library = Streaming();
    std::lock_guard<std::mutex> lock(library.lock);
    // Under the lock, the handle tells whether a load has already succeeded; a second call neither
    // searches nor starts the worker again.
    if (library.handle != nullptr)
        return true;
    const VersionRule rule{streaming_exports::VERSION_SYMBOL, STREAMING_VERSION_MAGIC, STREAMING_VERSION_MAJOR,
                           STREAMING_MIN_MINOR};
    if (!SearchAndLoad(library, STREAMING_LIBRARY_FILE, rule, &ResolveStreaming))
        return false;
    // The worker starts before the entries are published, so GetStreamingExports still answers
    // null while Start runs.
    if (!StreamingWorker::Start())
    {
        // Closing is possible here, unlike in Forget, because the entries were never published.
        // The null handle lets the next call try the whole load again.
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
    auto& library = Streaming();
    std::lock_guard<std::mutex> lock(library.lock);
    // Comes before the handle check, so it runs even when no library is loaded, and before the
    // pointer is cleared, so the worker keeps its entries until it has stopped.
    StreamingWorker::Stop();
    if (library.handle == nullptr)
        return;
    streamingExports.store(nullptr, std::memory_order_release);
    Forget(library);
}

bool StreamingModuleLoaded() noexcept
{
    return streamingExports.load(std::memory_order_acquire) != nullptr;
}

std::string StreamingModuleLoadError()
{
    auto& library = Streaming();
    std::lock_guard<std::mutex> lock(library.lock);
    return library.lastError;
}

// Callers should fetch the pointer once and test that copy; asking StreamingModuleLoaded first and
// fetching afterwards are two separate reads that may see different states.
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

void SetConvolutionModuleFolder(const std::string& folder)
{
    auto& library = Convolution();
    std::lock_guard<std::mutex> lock(library.lock);
    library.folder = folder;
}

bool LoadConvolutionModule()
{
    auto& library = Convolution();
    std::lock_guard<std::mutex> lock(library.lock);
    if (library.handle != nullptr)
        return true;
    const VersionRule rule{convolution_exports::VERSION_SYMBOL, CONVOLUTION_VERSION_MAGIC, CONVOLUTION_VERSION_MAJOR,
                           CONVOLUTION_MIN_MINOR};
    if (!SearchAndLoad(library, CONVOLUTION_LIBRARY_FILE, rule, &ResolveConvolution))
        return false;
    // There is no worker to start for this library, so its entries are published as soon as the
    // search succeeds.
    convolutionExports.store(&library.exports, std::memory_order_release);
    return true;
}

void UnloadConvolutionModule()
{
    auto& library = Convolution();
    std::lock_guard<std::mutex> lock(library.lock);
    if (library.handle == nullptr)
        return;
    convolutionExports.store(nullptr, std::memory_order_release);
    Forget(library);
}

bool ConvolutionModuleLoaded() noexcept
{
    return convolutionExports.load(std::memory_order_acquire) != nullptr;
}

std::string ConvolutionModuleLoadError()
{
    auto& library = Convolution();
    std::lock_guard<std::mutex> lock(library.lock);
    return library.lastError;
}

const ConvolutionExports* GetConvolutionExports() noexcept
{
    return convolutionExports.load(std::memory_order_acquire);
}

String GetConvolutionModuleVersion()
{
    String text;
    if (!ConvolutionModuleLoaded())
        return text;
    const ExtensionVersion& version = Convolution().version;
    text.Format("%d.%d.%d", version.major, version.minor, version.patch);
    return text;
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

// Null and empty text both give the dash line, so a caller may pass on an empty version string
// unchecked.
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
    // The local version outlives the call that reads it through the pointer; when nothing is
    // loaded it is ignored and null goes in instead.
    return FormatStreamingVersion(GetStreamingModuleVersion(version) ? &version : nullptr);
}

String ConvolutionVersionText()
{
    if (!ConvolutionModuleLoaded())
        return FormatConvolutionVersion(nullptr);
    // Kept in a named local so that the characters from CStr stay valid during the formatting.
    // Should the library go away after the check above, the text is empty and the line still shows
    // the dash.
    String version = GetConvolutionModuleVersion();
    return FormatConvolutionVersion(version.CStr());
}
