/*
 * Keeps the process-wide registry of file types and their groups, and finds a type from a file
 * extension. Entries are added in batches: BeginRegistration notes the current counts in a token,
 * AddType and AddGroup append while the batch is open, EndRegistration closes it, and Unregister
 * cuts the lists back to the noted counts, newest batch first. Init registers the built-in types
 * as such a batch, and the lookups run it on first use. GP_DetectFileType applies the extension
 * lookup to a path.
 */
#include "gp/src/Common/GP_FileTypes.h"

#include "gp/src/Common/GP_Path.h"

#include <atomic>
#include <cctype>
#include <mutex>

namespace
{
struct Registry
{
    // The two vectors own the objects; builtIn and slots only point into them. Holding each object
    // by unique_ptr keeps its address stable when a vector grows.
    std::vector<std::unique_ptr<GP_FileType>> types;
    std::vector<std::unique_ptr<GP_FileTypeGroup>> groups;
    GP_FileType* builtIn[12] = {};
    GP_FileTypeGroup* slots[5] = {};
    // Both counts are -1 while no batch is open; otherwise they hold the list sizes at its start.
    int32_t savedTypeCount = -1;
    int32_t savedGroupCount = -1;
    int32_t batchCounter = 0;
    GP_FileTypeRegistration initToken;
    bool started = false; // Init has begun: creation is allowed
};

Registry& R()
{
    static Registry registry;
    return registry;
}

std::atomic<bool> initialised{false};

std::mutex& InitLock()
{
    static std::mutex lock;
    return lock;
}

// Init must not reach this through GetType or GetGroup: the flag is still false there and InitLock
// is not recursive, so the thread would block on itself.
void EnsureInitialised()
{
    if (!initialised.load(std::memory_order_acquire))
        GP_FileTypes::Init();
}

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter because toupper is undefined for negative char values other than EOF.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

struct BuiltIn
{
    const char* name;
    const char* plural;
    const char* extension;
};

// Row order must match the index constants such as WAV and AIFF: Init stores row i in builtIn[i]
// and reads it back by constant.
const BuiltIn BUILT_IN[12] = {
    {"Unknown", "All Files", "*"},
    {"Directory", "Directories", "*"},
    {"Volume", "Volumes", "*"},
    {"WAV File", "WAV Files", "wav"},
    {"AIFF File", "AIFF Files", "aif"},
    {"SD2 File", "SD2 Files", "sd2"},
    {"MIDI File", "MIDI Files", "mid"},
    {"Executable File", "Executable Files", "exe"},
    {"Dynamic Link Library", "Dynamic Link Libraries", "dll"},
    {"GIF File", "GIF Files", "gif"},
    {"Bitmap File", "Bitmap Files", "bmp"},
    {"Picture File", "Picture Files", "pic"},
};
} // namespace

GP_FileType::GP_FileType(std::string name, std::string pluralName, GP_FileTypeGroup* group)
    : name(std::move(name)), pluralName(std::move(pluralName)), group(group)
{
}

GP_FileTypeGroup::GP_FileTypeGroup(std::string name, std::string pluralName)
    : name(std::move(name)), pluralName(std::move(pluralName))
{
}

bool GP_FileTypes::Init()
{
    std::lock_guard<std::mutex> guard(InitLock());
    // Another thread may have finished the set-up while this one waited for the lock.
    if (initialised.load())
        return true;
    Registry& r = R();
    // AddType and AddGroup refuse to work until this is set, whereas initialised has to wait until
    // the registry is complete.
    r.started = true;
    r.initToken = BeginRegistration();
    for (int32_t i = 0; i < 12; ++i)
    {
        r.builtIn[i] = AddType(BUILT_IN[i].name, BUILT_IN[i].plural, BUILT_IN[i].extension);
        if (i == AIFF)
            r.builtIn[i]->AddExtension("aiff");
        if (i == EXECUTABLE)
            r.builtIn[i]->AddExtension("com");
    }
    r.slots[GROUP_ALL_FILES] = r.builtIn[UNKNOWN]->GetGroup();
    r.slots[GROUP_AUDIO] = AddGroup("Audio File", "Audio Files");
    AddTypeToGroup(r.builtIn[WAV], r.slots[GROUP_AUDIO]);
    AddTypeToGroup(r.builtIn[AIFF], r.slots[GROUP_AUDIO]);
    r.slots[GROUP_SAMPLES] = AddGroup("Sample File", "Sample Files");
    // Group names need not be unique: AddType has already made a group with this name for the
    // bitmap type, and this one starts empty.
    r.slots[GROUP_BITMAPS] = AddGroup("Bitmap File", "Bitmap Files");
    r.slots[GROUP_MIDI] = AddGroup("Midi Sequence", "Midi Sequences");
    AddTypeToGroup(r.builtIn[MIDI], r.slots[GROUP_MIDI]);
    EndRegistration(r.initToken);
    // The release store pairs with the acquire load in EnsureInitialised, so a thread that sees
    // true also sees the filled registry.
    initialised.store(true, std::memory_order_release);
    return true;
}

void GP_FileTypes::Exit()
{
    std::lock_guard<std::mutex> guard(InitLock());
    if (!initialised.load())
        return;
    Registry& r = R();
    // This takes effect only when the built-in batch is the newest one left; the clears below drop
    // whatever remains.
    Unregister(r.initToken);
    r.initToken = GP_FileTypeRegistration{};
    r.types.clear();
    r.types.shrink_to_fit();
    r.groups.clear();
    r.groups.shrink_to_fit();
    for (auto& t : r.builtIn)
        t = nullptr;
    for (auto& g : r.slots)
        g = nullptr;
    r.started = false;
    initialised.store(false, std::memory_order_release);
}

bool GP_FileTypes::IsInitialised()
{
    return initialised.load();
}

GP_FileTypeRegistration GP_FileTypes::BeginRegistration()
{
    Registry& r = R();
    // Batches cannot nest, because there is just one pair of saved counts.
    if (r.savedTypeCount >= 0 || r.savedGroupCount >= 0)
        return GP_FileTypeRegistration{};
    r.savedTypeCount = static_cast<int32_t>(r.types.size());
    r.savedGroupCount = static_cast<int32_t>(r.groups.size());
    // If Init opened the first batch, it got id 0 with counts 0 and 0 and left 12 types and 16
    // groups, so the next token holds 1, 12 and 16.
    GP_FileTypeRegistration token{r.batchCounter, r.savedTypeCount, r.savedGroupCount};
    ++r.batchCounter;
    return token;
}

void GP_FileTypes::EndRegistration(const GP_FileTypeRegistration& token)
{
    Registry& r = R();
    // Only the token of the open batch matches. Ending it twice does nothing, since the saved
    // counts are then -1.
    if (token.id >= 0 && token.typeCount == r.savedTypeCount && token.groupCount == r.savedGroupCount &&
        token.id == r.batchCounter - 1)
    {
        r.savedTypeCount = -1;
        r.savedGroupCount = -1;
    }
}

bool GP_FileTypes::IsRegistrationOpen()
{
    return R().savedTypeCount >= 0;
}

void GP_FileTypes::Unregister(const GP_FileTypeRegistration& token)
{
    Registry& r = R();
    // Tokens store list positions, so batches must be removed in reverse order; cutting back to an
    // older one would also drop the entries of newer ones.
    if (token.id < 0 || IsRegistrationOpen() || token.id != r.batchCounter - 1 || token.typeCount < 0 ||
        token.groupCount < 0)
        return;
    // The cut destroys the objects, so pointers obtained from this batch become invalid.
    if (static_cast<size_t>(token.groupCount) < r.groups.size())
        r.groups.resize(static_cast<size_t>(token.groupCount));
    if (static_cast<size_t>(token.typeCount) < r.types.size())
        r.types.resize(static_cast<size_t>(token.typeCount));
    --r.batchCounter;
}

GP_FileType* GP_FileTypes::AddType(const char* name, const char* pluralName, const char* extension)
{
    Registry& r = R();
    if (!r.started || !IsRegistrationOpen())
        return nullptr;
    // Each type gets a group of its own with the same names; the type receives the group's pointer
    // and is then added to it.
    GP_FileTypeGroup* group = AddGroup(name, pluralName);
    r.types.push_back(std::make_unique<GP_FileType>(name != nullptr ? name : "",
                                                    pluralName != nullptr ? pluralName : "", group));
    GP_FileType* type = r.types.back().get();
    type->AddExtension(extension);
    AddTypeToGroup(type, group);
    return type;
}

GP_FileTypeGroup* GP_FileTypes::AddGroup(const char* name, const char* pluralName)
{
    Registry& r = R();
    if (!r.started || !IsRegistrationOpen())
        return nullptr;
    r.groups.push_back(
        std::make_unique<GP_FileTypeGroup>(name != nullptr ? name : "", pluralName != nullptr ? pluralName : ""));
    return r.groups.back().get();
}

void GP_FileTypes::AddTypeToGroup(GP_FileType* type, GP_FileTypeGroup* group)
{
    // A null result from a refused AddType or AddGroup can be passed in and is ignored.
    if (type != nullptr && group != nullptr)
        group->Add(type);
}

GP_FileType* GP_FileTypes::GetType(int32_t index)
{
    EnsureInitialised();
    // The index must be from 0 to 11.
    return R().builtIn[index];
}

GP_FileTypeGroup* GP_FileTypes::GetGroup(int32_t index)
{
    EnsureInitialised();
    // The index must be from 0 to 4.
    return R().slots[index];
}

GP_FileType* GP_FileTypes::TypeOrUnknown(GP_FileType* type)
{
    return type != nullptr ? type : GetType(UNKNOWN);
}

GP_FileTypeGroup* GP_FileTypes::GroupOrAll(GP_FileTypeGroup* group)
{
    return group != nullptr ? group : GetGroup(GROUP_ALL_FILES);
}

GP_FileType* GP_FileTypes::FindByExtension(const std::string& extension)
{
    EnsureInitialised();
    GP_FileType* found = nullptr;
    for (const auto& type : R().types)
    {
        for (const std::string& e : type->GetExtensions())
        {
            if (SameIgnoringCase(e, extension))
            {
                // A second match makes the extension ambiguous and gives null, while no match at
                // all gives the Unknown type.
                if (found != nullptr)
                    return nullptr;
                found = type.get();
            }
        }
    }
    return found != nullptr ? found : GetType(UNKNOWN);
}

int32_t GP_FileTypes::TypeCount()
{
    // Unlike GetType, the counts do not start Init, so they can be 0 before the first lookup.
    return static_cast<int32_t>(R().types.size());
}

int32_t GP_FileTypes::GroupCount()
{
    return static_cast<int32_t>(R().groups.size());
}

bool GP_DetectFileType(GP_Path& path)
{
    if (path.GetKind() != GP_Path::KIND_FILE || !GP_PathExists(path))
        return false;
    const std::string& extension = path.GetExtension();
    if (extension.size() < 2)
        return false;
    // The first character is dropped, so ".wav" is looked up as "wav"; the size check above
    // ensures something is left.
    GP_FileType* type = GP_FileTypes::FindByExtension(extension.substr(1));
    // Ambiguous and unknown extensions both leave the path's type unchanged.
    if (type == nullptr || type == GP_FileTypes::GetType(GP_FileTypes::UNKNOWN))
        return false;
    return path.SetFileType(type);
}
