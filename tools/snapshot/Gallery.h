#pragma once

// The control gallery: the form of tools/snapshot/Gallery.qres with every
// control of the GUI library put in its states, so that a reviewer sees the
// set in one picture: switches normal, pressed, hovered and disabled; a
// value edit being edited (its caret shown); selectors and level meters at
// several positions; text edits; a button menu open over the form with
// more items than fit, scrolled; and a tree and a list filled with
// instruments, with selected and marked items.
//
// GUI thread only (the program's one thread).

#include "tools/snapshot/SnapshotProgram.h"

#include <cstdint>
#include <string>

namespace snapshotprogram
{

inline constexpr uint32_t GALLERY_FRM = 30001;
inline constexpr uint32_t GALLERY_PICTURE_MAP = 30001;
// The ticks the gallery runs after setting the states: the menu's release
// block has passed and the editing value edit's caret has blinked on.
inline constexpr int32_t GALLERY_TICKS = 11;
// Control ids of the gallery form that tests look at.
inline constexpr int32_t GALLERY_PRESSED_SWITCH = 12;
inline constexpr int32_t GALLERY_EDITING_VALUE = 22;
inline constexpr int32_t GALLERY_OPEN_MENU = 52;
inline constexpr int32_t GALLERY_TREE = 61;
inline constexpr int32_t GALLERY_LIST = 62;

// Loads the gallery into the snapshot and sets the states; false with the
// reason when its resources are missing.
bool BuildGallery(FormSnapshot& snapshot, std::string& error);

} // namespace snapshotprogram
