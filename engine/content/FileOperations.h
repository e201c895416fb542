#pragma once

// File operations on Paths: deletion, renaming, folder creation and removal,
// modification times, extensions, and the clean-up of conversion folders.
// Path::Exists is declared with Path.
//
// Every operation works on plain paths through their native text (UTF-8,
// see Path.h) and answers the file layer's result codes (Stream.h). All are
// synchronous; any thread but the audio thread.

#include "engine/content/Path.h"
#include "engine/content/String.h"

#include <cstdint>
#include <string>

// Deletes a file (a read-only one too); FILE_OK also when there is none to
// delete, FILE_REFUSED when it cannot be deleted (or is a folder). A symbolic
// link is deleted as a link.
uint32_t DeleteFileAtPath(const Path& path);
// Renames source to destination (destination first); FILE_REFUSED when the
// destination exists or the system refuses.
uint32_t MoveFileAtPath(const Path& destination, const Path& source);
// Creates the folder and any missing folders above it (a trailing file name
// counts as a folder). FILE_SEEK_OR_FOLDER_FAILED for a relative or
// non-plain path and when the last level cannot be created, also when it
// exists already.
uint32_t CreateFolderPath(const Path& path);
// Removes an empty folder; FILE_SEEK_OR_FOLDER_FAILED on failure.
uint32_t RemoveFolderPath(const Path& path);
// The last-write time as the upper and lower 32 bits of a 64-bit count of
// 100-nanosecond intervals since 1601-01-01 (UTC); folders too. Both 0 and
// false when the path cannot be read.
bool GetFileModificationTime(const Path& path, uint32_t& high, uint32_t& low);
// The text after the last '.' of the trailing file name.
String GetPathExtension(const Path& path);
// The extension, in any letter case, is WAV, AIF, AIFF, SD2 or SND.
bool IsAudioFileExtension(const Path& path);
// Deletes every file below folder that is not an audio file; folders and
// audio files stay. Symbolic links to folders are not followed.
void DeleteNonAudioFiles(const Path& folder);
// The trailing file name's extension, in any letter case, is ZQS: a monolith
// sample container. Reads nothing from the file for that test. With
// alsoConvertible, also true when the converter library recognises the file
// (Path::GetFileSpec).
bool IsMonolithFile(const Path& path, bool alsoConvertible);

// The native name of a plain path without a trailing separator (except the
// root "/"), as the system calls that must not follow a final symbolic link
// need it. False for other kinds and for paths without native text.
bool GetNativeName(const Path& path, std::string& out);
