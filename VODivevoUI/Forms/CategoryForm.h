#pragma once

// The category browser (FRM 4, "Category"): the 128 General MIDI programs
// as 16 family columns of 8 in two banks (browser modes 0 and 1), and the 9
// drum kits in a column of their own (mode 2). A click chooses an item (and
// plays its demo with auto-audition on) and starts a drag of it; a double
// click loads it on the selected channel. The chosen item is marked in
// whichever column shows it.
//
// GUI thread only.

#include "VODivevoUI/Forms/BaseForm.h"
#include "uia/src/UIA_DragDrop.h"

#include <array>
#include <cstdint>

class LabelControl_Kelt;
class SelectorControl_Kelt;
class SubFormControl_Kelt;
class SwitchControl_Kelt;

// What a dragged item carries: its item value. The drag owns it.
class CategoryDragPayload : public UIA_DragPayload
{
public:
    explicit CategoryDragPayload(int32_t value) : item(value) {}
    int32_t item;
};

class CategoryForm : public BaseForm
{
public:
    // The family columns in screen order, left to right.
    static constexpr std::array<int32_t, 8> COLUMN_IDS{7, 4, 9, 5, 6, 15, 16, 17};
    static constexpr int32_t DRUM_COLUMN = 8;
    static constexpr int32_t MODE_0 = 13;
    static constexpr int32_t MODE_1 = 14;
    static constexpr int32_t MODE_2 = 10;
    static constexpr int32_t AUDITION = 11;
    static constexpr int32_t AUTO_AUDITION = 12;
    static constexpr int32_t CHANNEL_LABEL = 2;

    void OnLoaded() override;
    void Refresh() override;
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;
    bool OnEvent(uint32_t id, void* param) override;

    SubFormControl_Kelt* GetColumnControl(int32_t index) const;
    SubFormControl_Kelt* GetDrumColumnControl() const { return drumColumn; }
    LabelControl_Kelt* GetChannelLabel() const { return channelLabel; }

private:
    std::array<SubFormControl_Kelt*, 8> columns{};
    SubFormControl_Kelt* drumColumn = nullptr;
    std::array<SwitchControl_Kelt*, 5> switches{};
    LabelControl_Kelt* channelLabel = nullptr;
};

// A column of item switches, each with the marker of the chosen item.
class CategoryBaseSubForm : public BaseForm
{
public:
    static constexpr int32_t MAX_ROWS = 9;

    void OnLoaded() override;
    void Refresh() override;
    bool OnControlEvent(int32_t controlId, uint32_t eventId, void* payload) override;

    virtual int32_t GetItemValue(int32_t row) const = 0;
    virtual int32_t GetItemCount() const = 0;
    virtual int32_t GetItemControlId(int32_t row) const = 0;
    virtual int32_t GetMarkerControlId(int32_t row) const = 0;
    virtual uint32_t GetDragType() const = 0;

    SwitchControl_Kelt* GetItemSwitch(int32_t row) const { return items[static_cast<size_t>(row)]; }
    SwitchControl_Kelt* GetMarker(int32_t row) const { return markers[static_cast<size_t>(row)]; }

private:
    std::array<SwitchControl_Kelt*, MAX_ROWS> items{};
    std::array<SwitchControl_Kelt*, MAX_ROWS> markers{};
};

class CategoryInstrumentSubForm : public CategoryBaseSubForm
{
public:
    void SetColumn(int32_t value) { column = value; }
    int32_t GetColumn() const { return column; }
    // The family the column shows in the model's browser mode.
    int32_t GetFamily() const;

    void OnLoaded() override;
    void Refresh() override;
    int32_t GetItemValue(int32_t row) const override { return GetFamily() * 8 + row; }
    int32_t GetItemCount() const override { return 8; }
    int32_t GetItemControlId(int32_t row) const override;
    int32_t GetMarkerControlId(int32_t row) const override;
    uint32_t GetDragType() const override;

    LabelControl_Kelt* GetFamilyLabel() const { return familyLabel; }

private:
    int32_t column = -1;
    LabelControl_Kelt* familyLabel = nullptr;
};

class CategoryDrumkitSubForm : public CategoryBaseSubForm
{
public:
    void Refresh() override;
    int32_t GetItemValue(int32_t row) const override { return 128 + row; }
    int32_t GetItemCount() const override { return 9; }
    int32_t GetItemControlId(int32_t row) const override;
    int32_t GetMarkerControlId(int32_t row) const override;
    uint32_t GetDragType() const override;
};
