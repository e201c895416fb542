#pragma once

// The installation folder (the library's own working files: the "default"
// folder with the default multi and the output configuration, the
// quick-search database, temporary folders, undo buffers, temporary
// conversions) and the content folder (the sound library), both settings of
// machine scope (SettingsValues::installDir and contentDir), turned into
// Paths and back; the special folders derived from them.
//
// Folder texts: on this platform a folder is stored as its native text
// ("/home/me/Quaverly/"); Windows path text ("C:\Lib\", e.g. from settings
// made elsewhere) is read as well. With or without a trailing separator the
// text gives the same folder. A folder is stored only when its text fits the
// settings store (SettingsValues::TEXT_LIMIT characters); a longer one is
// refused with a message rather than cut to another folder.
//
// Threads: the control thread; the texts are read at start-up and changed by
// the start-up check and the options page.

#include "engine/content/Path.h"

// The installation folder as a folder path; empty when none is set.
Path GetInstallFolder();
// Stores the folder's text (written to the store at the next
// Settings::Write). False, with a message and nothing changed, when the
// text is too long to be stored.
bool SetInstallFolder(const Path& folder);
Path GetContentFolder();
bool SetContentFolder(const Path& folder);
// The installation folder followed by the folder "default".
Path GetDefaultFolder();
// Whether base (the content folder when null) holds at least one of the
// sound library's 15 category folders.
bool HasLibraryCategoryFolders(const Path* base);
// The linear gain of the defaultVolume setting (an attenuation in hundredths
// of a dB, 6 dB per halving): 600 gives 0.5.
double GetDefaultVolumeGain();

// A fresh, not yet created folder "Temp.<n>" in the installation folder
// ("_Zamper_temp.<n>" in the system's temporary folder when none is set);
// n is a 24-bit number from a generator seeded once per process.
void GetUniqueTempFolder(Path& out);
// The volume the system folders live on (the root on this platform).
void GetSystemVolumePath(Path& out);
