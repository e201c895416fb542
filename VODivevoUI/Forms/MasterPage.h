#pragma once

// The common part of the master column's pages: a page binds its controls
// to the default multi's "Master Control" and "Master Equalizer" scripts
// (program index -1), switches its slot to another page with its page
// switches, and toggles an effect's on/off button with a function key.
//
// A page is described by three constant tables: its binding records, its
// page switches (control id, slot, the page the slot then shows) and its
// toggle keys (key code, binding record). The load hook of the first load
// checks the page switches and bound controls, listens to the switches,
// lets the page find its own controls (FindPageControls), then binds the
// records in table order.
//
// A missing control, or one of another type than the page expects, is a
// fatal error of the form resource naming the page's source file.
//
// GUI thread only.

#include "VODivevoUI/Forms/BaseForm.h"

#include <cstdint>
#include <span>

class MasterPage : public BaseForm
{
public:
    // The page slots of the master column.
    enum class Slot : int32_t
    {
        CHORUS_REVERB = 0,
        EQ_LIMITER = 1,
        VOLUME = 2,
    };
    struct PageSwitch
    {
        int32_t controlId;
        Slot slot;
        int32_t page; // the slot's page selector value
    };
    struct ToggleKey
    {
        uint32_t keyCode;
        const ParamBinding* binding;
    };

    // The titles of the default multi's scripts the pages address.
    static constexpr const char* MASTER_CONTROL = "Master Control";
    static constexpr const char* MASTER_EQUALIZER = "Master Equalizer";

    static constexpr uint32_t KEY_UP = 129;
    static constexpr uint32_t KEY_DOWN = 130;
    static constexpr uint32_t KEY_F5 = 165;
    static constexpr uint32_t KEY_F6 = 166;
    static constexpr uint32_t KEY_F7 = 167;
    static constexpr uint32_t KEY_F8 = 168;

    void OnLoaded() override;
    bool OnEvent(uint32_t id, void* param) override;
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;

    // Writes the opposite of a button parameter: off when it reads above 0,
    // else on.
    void Toggle(const ParamBinding& binding);

protected:
    // source and line name the page's file and its definition for the fatal
    // report of a faulty form resource.
    MasterPage(const char* source, int32_t line, std::span<const ParamBinding> bindings,
               std::span<const PageSwitch> switches, std::span<const ToggleKey> keys);

    // The page's own lookups on the first load, before the records are bound.
    virtual void FindPageControls() {}
    // The control of the id, checked against the type name.
    Control_Kelt* Require(int32_t id, const char* typeName) const;
    template <typename T> T* Require(int32_t id) const
    {
        return static_cast<T*>(Require(id, T::GetTypeNameStatic()));
    }
    // The key code of a key-down record when the page may act on keys (no
    // field takes typed input); 0 otherwise.
    uint32_t FreeKeyCode(uint32_t id, const void* param) const;

private:
    const char* source;
    int32_t line;
    std::span<const ParamBinding> bindings;
    std::span<const PageSwitch> switches;
    std::span<const ToggleKey> keys;
};
