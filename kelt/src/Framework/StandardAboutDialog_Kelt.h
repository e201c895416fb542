#pragma once

// The about dialog with the library's standard numbering: about form FRM
// 10001 (button bar control 9, header area 2, page area 1), header FRM
// 10003, page button pictures 10007 (off) and 10008 (selected), pages FRM
// 10101 + i while the resource container has them, each with the switches
// 19001 + i, 19101 + i and 19201 + i of the button bar (none when the bar
// lacks 19001 + i).
//
// Every loaded form (and the forms of its "SubForm" controls) is prepared:
// text edits 18000..18999 become read-only multi-line texts with margins of
// 3 that skip spaces at wrapped line starts; switches 19000..19999 get the
// dialog's listener. Switch 19000 closes the dialog with result 1; any
// other selects page n − 1, where n = id − 19000, less 500 while it is 700
// or more, then less 100 while it exceeds 100 (19003, 19103 and 19203 all
// show page 2).
//
// GUI thread only.

#include "kelt/src/Framework/AboutDialog_Kelt.h"

class StandardAboutDialog_Kelt : public AboutDialog_Kelt
{
public:
    static constexpr int32_t MAIN_FORM = 10001;
    static constexpr int32_t HEADER_FORM = 10003;
    static constexpr int32_t FIRST_PAGE_FORM = 10101;
    static constexpr int32_t BUTTON_PICTURE = 10007;
    static constexpr int32_t SELECTED_BUTTON_PICTURE = 10008;
    static constexpr int32_t CLOSE_SWITCH = 19000;
    static constexpr int32_t FIRST_TEXT = 18000;
    static constexpr int32_t LAST_TEXT = 18999;
    static constexpr int32_t FIRST_SWITCH = 19000;
    static constexpr int32_t LAST_SWITCH = 19999;

    int32_t GetMainFormId() override { return MAIN_FORM; }
    int32_t GetPageButtonPicture(bool selected) override
    {
        return selected ? SELECTED_BUTTON_PICTURE : BUTTON_PICTURE;
    }
    int32_t GetHeaderFormId() override { return HEADER_FORM; }
    int32_t GetSecondHeaderFormId() override { return 0; }
    int32_t GetPageAreaId() override { return 1; }
    int32_t GetButtonBarId() override { return 9; }
    int32_t GetHeaderAreaId() override { return 2; }
    bool GetPage(Form_Kelt* buttonBar, int32_t i, int32_t& frmId, int32_t& switch1, int32_t& switch2,
                 int32_t& switch3) override;
    void OnAboutFormLoaded(Form_Kelt* form) override;

    // The page a switch id selects (see above).
    static int32_t PageOfSwitch(int32_t id);

private:
    class StandardListener : public ControlListener_Kelt
    {
    public:
        explicit StandardListener(StandardAboutDialog_Kelt& dialog) : dialog(dialog) {}
        bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;

    private:
        StandardAboutDialog_Kelt& dialog;
    };

    StandardListener listener{*this};
};
