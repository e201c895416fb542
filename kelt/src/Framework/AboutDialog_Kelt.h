#pragma once

// The library's paged about dialog: a form dialog whose about form has a
// button bar (a "SubForm" with one row of page switches), a page area that
// shows one page form at a time and a header area laid under the rest that
// carries the frame. The two areas are "AboutContentSubForm" controls
// (kelt/src/Controls/AboutContentSubFormControl_Kelt.h) whose nested forms
// the dialog fills when the about form is loaded: the header (and an
// optional second header), then every page the application names, the
// first one shown. Each page has up to three switches in the button bar;
// pressing one shows the page, lights its switches (the second with the
// selected button picture) and dims the previous page's.
//
// Which records, ids and pictures are used is answered by the virtual
// operations; StandardAboutDialog_Kelt answers them with the library's
// standard numbering. Missing areas, wrong control types and missing nested
// forms are fatal assertions naming kelt/src/Framework/AboutDialog_Kelt.
//
// Use: RegisterTypes once; make a resource container of the dialog's
// picture and font maps; Setup(container); Open; after it closes, delete
// the dialog, then release the container.
//
// GUI thread only; the dialog runs modally.

#include "kelt/src/Controls/ControlListener_Kelt.h"
#include "kelt/src/Forms/FormDialog_Kelt.h"
#include "kelt/src/Forms/Form_Kelt.h"

#include <cstdint>

class AboutContentSubFormControl_Kelt;
class SubFormControl_Kelt;

class AboutDialog_Kelt : public FormDialog_Kelt
{
public:
    AboutDialog_Kelt();
    ~AboutDialog_Kelt() override;

    // Registers "AboutContentSubForm" in the control-type registry.
    static void RegisterTypes();

    virtual int32_t GetMainFormId() = 0;
    virtual int32_t GetPageButtonPicture(bool selected) = 0;
    virtual int32_t GetHeaderFormId() = 0;
    virtual int32_t GetSecondHeaderFormId() = 0;
    virtual int32_t GetPageAreaId() = 0;
    virtual int32_t GetButtonBarId() = 0;
    virtual int32_t GetHeaderAreaId() = 0;
    // False when page i does not exist; a switch id of 0 means none.
    virtual bool GetPage(Form_Kelt* buttonBar, int32_t i, int32_t& frmId, int32_t& switch1, int32_t& switch2,
                         int32_t& switch3) = 0;
    // Called for the button bar's form and for every page form after loading.
    virtual void OnAboutFormLoaded(Form_Kelt* form) = 0;

    // Gives the container to the dialog and to the about form, then loads
    // the about form into the dialog's form window, shown.
    void Setup(ResourceContainer_Kelt* container);
    // Nothing for the current page.
    void ShowPage(int32_t i);

    int32_t GetCurrentPage() const { return currentPage; }
    int32_t GetHighlightedPage() const { return highlightedPage; }
    Form_Kelt& GetAboutForm() { return aboutForm; }
    Form_Kelt* GetButtonBarForm() const;
    // The form the page area shows.
    Form_Kelt* GetShownPage() const;
    Form_Kelt* GetShownHeader() const;

protected:
    // The about form's own loaded step has run: fills the areas.
    void OnFormLoaded();
    bool OnNotify(int32_t controlId, uint32_t eventId, void* payload);
    bool SetPageSelected(int32_t i, bool on);
    bool KeepsHeader(int32_t i);

private:
    // The about form: its loaded step continues in the dialog.
    class AboutForm : public Form_Kelt
    {
    public:
        explicit AboutForm(AboutDialog_Kelt& dialog) : dialog(dialog) {}
        void OnLoaded() override;

    private:
        AboutDialog_Kelt& dialog;
    };
    class PageListener : public ControlListener_Kelt
    {
    public:
        explicit PageListener(AboutDialog_Kelt& dialog) : dialog(dialog) {}
        bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override
        {
            return dialog.OnNotify(controlId, eventId, payload);
        }

    private:
        AboutDialog_Kelt& dialog;
    };
    AboutContentSubFormControl_Kelt* FindContentArea(int32_t id);

    AboutForm aboutForm{*this};
    PageListener pageListener{*this};
    int32_t currentPage = -1;
    int32_t highlightedPage = -1;
    AboutContentSubFormControl_Kelt* pageArea = nullptr;
    SubFormControl_Kelt* buttonBar = nullptr;
    AboutContentSubFormControl_Kelt* headerArea = nullptr;
};
