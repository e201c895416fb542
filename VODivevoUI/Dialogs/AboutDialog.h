#pragma once

// The player's about dialog: the GUI library's standard about dialog over
// the player's picture map 10000, font map 10000 and forms 10001 to 10003
// and 10101 to 10105 (VODivevoUI/Resources/About.qres). On the first page
// (FRM 10101) it writes the versions: label 16 the module's file version
// (its VERSION resource), label 18 "QSX version: %d.%d.%d" and label 20
// "VOV version: %s" for the streaming and convolution extensions when they
// are loaded ("-" otherwise), label 21 "Library Version: %s" with the
// settings value "ContentVersion" (user, then machine; "-" when absent).
// Its text field 18000 draws its scroll bars in white.
//
// GUI thread only.

#include "kelt/src/Framework/StandardAboutDialog_Kelt.h"

#include <cstdint>

class UIA_WindowController;

class PlayerAboutDialog : public StandardAboutDialog_Kelt
{
public:
    static constexpr uint32_t PICTURE_MAP = 10000;
    static constexpr uint32_t FONT_MAP = 10000;
    static constexpr int32_t VERSION_PAGE = 10101;

    void OnAboutFormLoaded(Form_Kelt* form) override;
};

// Opens the about dialog modally over the parent window (none: a top-level
// dialog) and answers its result (1 after Close; −1 when it was closed
// otherwise or could not be opened). Registers the content sub-form type
// when the registry lacks it; the dialog and its resources live only while
// it is open.
int32_t ShowPlayerAboutDialog(UIA_WindowController* parent);
