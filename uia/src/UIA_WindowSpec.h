#pragma once

// The request for a framework window or dialog, filled by the caller and
// read by window and dialog creation.

#include "gp/src/Common/GP_Rect.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class UIA_WindowController;

class UIA_WindowSpec
{
public:
    // flags
    static constexpr uint32_t SIZE_GIVEN = 0x01;
    static constexpr uint32_t POSITION_GIVEN = 0x02;
    static constexpr uint32_t CLIENT_SIZE = 0x04;
    static constexpr uint32_t CLIENT_POSITION = 0x08;
    static constexpr uint32_t TITLE_GIVEN = 0x10;
    static constexpr uint32_t BACKGROUND_GIVEN = 0x20;
    static constexpr uint32_t PARENT_GIVEN = 0x40;
    static constexpr uint32_t FROM_RESOURCE = 0x80; // dialogs only
    // styleFlags
    static constexpr uint32_t ZOOM_MENU_ITEM = 0x20000;
    static constexpr uint32_t TOOLBAR_MENU_ITEM = 0x40000;

    UIA_WindowSpec() = default;
    UIA_WindowSpec(const UIA_WindowSpec&) = delete;
    UIA_WindowSpec& operator=(const UIA_WindowSpec&) = delete;

    // Copies the text (null counts as empty) into the description's own buffer and
    // sets TITLE_GIVEN. The buffer is kept when it holds the text and its
    // terminator, else replaced by one of exactly that size.
    void SetTitle(const char* text);
    // The title; empty before SetTitle.
    const char* GetTitle() const { return title != nullptr ? title.get() : ""; }
    size_t GetTitleCapacity() const { return titleCapacity; }

    uint32_t flags = 0;
    uint32_t styleFlags = 0;
    GP_Rect rect;                  // the position is (left, top), the size (right - left, bottom - top)
    uint32_t backgroundColour = 0; // a colour reference; 0: the system window colour
    UIA_WindowController* parent = nullptr;
    uint32_t resourceId = 0;

private:
    std::unique_ptr<char[]> title;
    size_t titleCapacity = 0;
};
