#pragma once

// The registry of file types. A GP_FileType is a named kind of file with the
// extensions that identify it; a GP_FileTypeGroup is a named set of types
// that a file dialog offers as one filter. The registry is filled by
// GP_FileTypes::Init with twelve built-in types (each with a group of its own)
// and four more indexed groups, and emptied by GP_FileTypes::Exit. Types and
// groups are added inside registration batches, so that the latest batch
// can be removed as a whole.
//
// Built-in types: 0 Unknown, 1 Directory, 2 Volume, 3 WAV, 4 AIFF, 5 SD2,
// 6 MIDI, 7 Executable, 8 Dynamic Link Library, 9 GIF, 10 Bitmap, 11 Picture.
// Group slots: 0 the Unknown type's group ("All Files"), 1 audio files (WAV,
// AIFF), 2 sample files, 3 bitmap files, 4 MIDI sequences (MIDI).
//
// The registry takes no lock: Init and Exit run at start-up and shut-down,
// and in between it is only read. A program that reads it without calling
// Init first (a tool or a test without the framework's start-up) gets it
// filled on first use.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GP_FileTypeGroup;

class GP_FileType
{
public:
    GP_FileType(std::string name, std::string pluralName, GP_FileTypeGroup* group);

    const std::string& GetName() const { return name; }
    const std::string& GetPluralName() const { return pluralName; }
    // Extensions without the dot, in registration order.
    const std::vector<std::string>& GetExtensions() const { return extensions; }
    void AddExtension(const char* extension) { extensions.emplace_back(extension != nullptr ? extension : ""); }
    // The group made together with the type.
    GP_FileTypeGroup* GetGroup() const { return group; }

private:
    std::string name;
    std::string pluralName;
    std::vector<std::string> extensions;
    GP_FileTypeGroup* group;
};

class GP_FileTypeGroup
{
public:
    GP_FileTypeGroup(std::string name, std::string pluralName);

    const std::string& GetName() const { return name; }
    // The label of the filter.
    const std::string& GetPluralName() const { return pluralName; }
    const std::vector<GP_FileType*>& GetTypes() const { return types; }
    void Add(GP_FileType* type) { types.push_back(type); }

private:
    std::string name;
    std::string pluralName;
    std::vector<GP_FileType*> types;
};

// The token of a registration batch; id −1 stands for no batch.
struct GP_FileTypeRegistration
{
    int32_t id = -1;
    int32_t typeCount = -1;
    int32_t groupCount = -1;
};

class GP_FileTypes
{
public:
    static constexpr int32_t UNKNOWN = 0;
    static constexpr int32_t DIRECTORY = 1;
    static constexpr int32_t VOLUME = 2;
    static constexpr int32_t WAV = 3;
    static constexpr int32_t AIFF = 4;
    static constexpr int32_t SD2 = 5;
    static constexpr int32_t MIDI = 6;
    static constexpr int32_t EXECUTABLE = 7;
    static constexpr int32_t DLL = 8;
    static constexpr int32_t GIF = 9;
    static constexpr int32_t BITMAP = 10;
    static constexpr int32_t PICTURE = 11;

    static constexpr int32_t GROUP_ALL_FILES = 0;
    static constexpr int32_t GROUP_AUDIO = 1;
    static constexpr int32_t GROUP_SAMPLES = 2;
    static constexpr int32_t GROUP_BITMAPS = 3;
    static constexpr int32_t GROUP_MIDI = 4;

    // Fills the registry; true. A second call does nothing.
    static bool Init();
    // Empties the registry; every type and group obtained before is gone.
    static void Exit();
    static bool IsInitialised();

    static GP_FileTypeRegistration BeginRegistration();
    static void EndRegistration(const GP_FileTypeRegistration& token);
    static bool IsRegistrationOpen();
    static void Unregister(const GP_FileTypeRegistration& token);

    // Null before Init or outside a batch.
    static GP_FileType* AddType(const char* name, const char* pluralName, const char* extension);
    static GP_FileTypeGroup* AddGroup(const char* name, const char* pluralName);
    static void AddTypeToGroup(GP_FileType* type, GP_FileTypeGroup* group);

    // Built-in type 0 to 11 and group slot 0 to 4; indices are not checked.
    static GP_FileType* GetType(int32_t index);
    static GP_FileTypeGroup* GetGroup(int32_t index);
    static GP_FileType* TypeOrUnknown(GP_FileType* type);
    static GP_FileTypeGroup* GroupOrAll(GP_FileTypeGroup* group);

    // The type of an extension (without dot, any case): Unknown when none
    // matches, null when more than one extension in the registry matches.
    static GP_FileType* FindByExtension(const std::string& extension);

    static int32_t TypeCount();
    static int32_t GroupCount();
};

class GP_Path;

// Gives an existing file path the type its extension names; true when that
// changed the path's type.
bool GP_DetectFileType(GP_Path& path);
