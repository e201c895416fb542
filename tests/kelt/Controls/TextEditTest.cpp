/*
 * Types, clicks and pastes into text fields on a control bench and checks the text, the caret, the
 * scrolling, the drawing and the stored record. Make sets up a field and hooks the shared recorder
 * to it, which puts the text of a CHANGED event into committed and the event behind it into
 * sources. Editing and committing are thus kept apart: typing alters GetText at once, while
 * committed grows when Enter, Tab, Ctrl+Enter or a click elsewhere ends the edit.
 */
#include "tests/kelt/Controls/ControlFixtures.h"

#include "kelt/src/Controls/TextEditControl_Kelt.h"
#include "kelt/src/Fonts/FontMap_Kelt.h"
#include "kelt/src/Fonts/Font_Kelt.h"
#include "kelt/src/Framework/Clipboard_Kelt.h"

#include "gp/src/Common/GP_DataStream.h"
#include "uia/src/UIA_Events.h"

#include <gtest/gtest.h>

namespace
{
using kelttest::Recorder;

// Key codes as Key takes them, not character codes. The bare 22 and 23 further down are Home and
// End.
constexpr uint32_t ENTER = 13, TAB = 6, ESC = 1, BACKSPACE = 5;

class TextEditTest : public kelttest::ControlBench
{
protected:
    TextEditControl_Kelt* Make(const char* text, bool multiLine = false, const GP_Rect& r = {20, 20, 220, 40},
                               int32_t controlId = 1)
    {
        auto* edit = new TextEditControl_Kelt;
        edit->GetItem().SetFontId(1);
        edit->GetItem().SetKind(PanelItem_Kelt::KIND_COLOUR);
        // Opaque black gives the password test a known colour to tell ink from.
        edit->GetItem().SetColour(0xFF000000);
        edit->SetText(text);
        edit->SetMultiLine(multiLine);
        Add(edit, r, controlId);
        edit->AddListener(&heard);
        // Fields made in one test share the recorder, so their commits arrive in one list, and
        // entries of committed and sources at the same index belong together.
        heard.inspect = [&](uint32_t id, void* payload) {
            if (id == ControlListener_Kelt::CHANGED)
            {
                const auto* n = static_cast<TextEditNotify_Kelt*>(payload);
                committed.emplace_back(n->text);
                sources.push_back(n->sourceEvent);
            }
        };
        return edit;
    }

    Recorder heard;
    std::vector<std::string> committed;
    std::vector<uint32_t> sources;
};

TEST_F(TextEditTest, EscRestoresTheStartTextAndEnterCommitsIt)
{
    TextEditControl_Kelt* edit = Make("start");
    ASSERT_TRUE(edit->BeginEdit({30, 30}));
    // A point outside the field is refused, yet the running edit goes on: the typing below still
    // reaches the field.
    EXPECT_FALSE(edit->BeginEdit({300, 300}));
    Type("new");
    EXPECT_EQ(edit->GetText(), "new") << "the selected text is replaced";
    Key(ESC);
    EXPECT_EQ(edit->GetText(), "start");
    EXPECT_TRUE(committed.empty());
    EXPECT_EQ(heard.WithoutFocus(),
              (std::vector<uint32_t>{ControlListener_Kelt::EDIT_BEGAN, ControlListener_Kelt::EDIT_ENDED}));

    Press(30, 30);
    Release(30, 30);
    EXPECT_EQ(edit->GetState(), TextEditControl_Kelt::STATE_EDITING);
    // End puts the caret behind the text and drops the selection made when the edit began; without
    // it the typed character would replace the whole text.
    Key(23); // End
    Type("!");
    Key(ENTER);
    EXPECT_EQ(committed, (std::vector<std::string>{"start!"}));
    EXPECT_EQ(sources, (std::vector<uint32_t>{UIA_Event::KEY_DOWN}));
    EXPECT_EQ(edit->GetState(), TextEditControl_Kelt::STATE_IDLE);
}

TEST_F(TextEditTest, LeavingTheFieldCommitsWithSourceZero)
{
    TextEditControl_Kelt* edit = Make("abc");
    Make("other", false, {20, 100, 220, 120}, 2);
    edit->BeginEdit({30, 30});
    Type("xyz");
    // The press falls in the second field. Source 0 marks a commit that no key caused, where Enter
    // reports KEY_DOWN.
    Press(30, 110);
    EXPECT_EQ(committed, (std::vector<std::string>{"xyz"}));
    EXPECT_EQ(sources, (std::vector<uint32_t>{0}));
    EXPECT_EQ(edit->GetState(), TextEditControl_Kelt::STATE_IDLE);
}

TEST_F(TextEditTest, RepeatedEnterTabAndEscDoNothingWhileBackspaceRepeats)
{
    TextEditControl_Kelt* edit = Make("abcd");
    edit->BeginEdit({30, 30});
    Key(23);
    // Passing false makes the key a repeat, as from a key held down. The three keys are still
    // taken, so Key returns true, but they must not end the edit. A repeated Backspace does work,
    // so two of them turn abcd into ab.
    for (uint32_t key : {ENTER, TAB, ESC})
        EXPECT_TRUE(Key(key, false)) << key;
    EXPECT_EQ(edit->GetState(), TextEditControl_Kelt::STATE_EDITING);
    EXPECT_TRUE(committed.empty());
    Key(BACKSPACE, false);
    Key(BACKSPACE, false);
    EXPECT_EQ(edit->GetText(), "ab");
    EXPECT_FALSE(Key(static_cast<uint32_t>('A') | UIA_Modifier::CTRL)) << "Ctrl+A passes on to the form";
    Key(TAB);
    EXPECT_EQ(committed, (std::vector<std::string>{"ab"}));
}

TEST_F(TextEditTest, OneLineFieldScrollsToKeepItsCaretInsideAndHomeShowsTheStart)
{
    TextEditControl_Kelt* edit = Make("", false, {20, 20, 80, 40});
    edit->BeginEdit({30, 30});
    Type("a rather long text that cannot fit");
    Tick();
    EXPECT_GT(edit->GetFirstVisible(), 0);
    Font_Kelt* font = edit->GetItem().GetFont();
    ASSERT_NE(font, nullptr);
    const std::string& text = edit->GetText();
    // The first visible position is an index into the text's bytes, so the width from there to the
    // caret is the caret's place on screen. The field is 80 - 20 = 60 pixels wide, and the caret
    // has to stay below 58.
    const int32_t caretX = font->GetTextWidth(text.c_str() + edit->GetFirstVisible(),
                                              edit->GetCaret() - edit->GetFirstVisible());
    EXPECT_LT(caretX, 60 - 2) << "the caret lies inside the field's inner width";
    Key(22); // Home
    Tick();
    EXPECT_EQ(edit->GetFirstVisible(), 0);
    EXPECT_EQ(edit->GetCaret(), 0);
}

TEST_F(TextEditTest, PasteKeepsLineFeedsAndDropsCarriageReturns)
{
    TextEditControl_Kelt* edit = Make("", true, {20, 20, 220, 120});
    Clipboard_SetText("one\r\ntwo\xE9\r\n");
    edit->BeginEdit({30, 30});
    Key(static_cast<uint32_t>('V') | UIA_Modifier::CTRL);
    // Each pair of carriage return and line feed shrinks to the line feed, the byte 0xE9 beyond
    // ASCII is kept, and the closing line feed opens an empty third line.
    EXPECT_EQ(edit->GetText(), "one\ntwo\xE9\n");
    EXPECT_EQ(edit->GetLines().size(), 3u);
    // Enter in a multi-line text is a character: a line feed.
    Char(13);
    // Char and Key are separate routes: the 13 above is a character and adds to the text, while
    // ENTER with Ctrl below is a key and commits.
    EXPECT_EQ(edit->GetText(), "one\ntwo\xE9\n\n");
    Key(static_cast<uint32_t>(ENTER) | UIA_Modifier::CTRL);
    EXPECT_EQ(committed.size(), 1u) << "Ctrl+Enter commits a multi-line text";
    // The clipboard is not part of the fixture, so it is emptied here to keep the text from
    // reaching a later test.
    Clipboard_Clear();
}

TEST_F(TextEditTest, PasswordFieldDrawsOneStarPerByte)
{
    // The word has four bytes, one of them 0xE4, so it has to look like the four stars of the
    // plain field 40 pixels lower.
    TextEditControl_Kelt* secret = Make("p\xE4ss");
    secret->SetPassword(true);
    Make("****", false, {20, 60, 220, 80}, 2);
    Tick();
    // Two blank fields would match as well, so ink counts the pixels that differ from the
    // background and has to end above 0.
    int32_t ink = 0;
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 200; ++x)
        {
            EXPECT_EQ(Surface().Pixel(20 + x, 20 + y), Surface().Pixel(20 + x, 60 + y)) << x << "," << y;
            ink += Surface().Pixel(20 + x, 20 + y) != 0xFF000000u ? 1 : 0;
        }
    EXPECT_GT(ink, 0);
}

TEST_F(TextEditTest, LinesAreOneStepApartAndWrappedLinesCanDropLeadingSpaces)
{
    TextEditControl_Kelt* edit = Make("", true, {20, 20, 120, 220});
    for (uint32_t fontId : {1u, 5u})
    {
        edit->SetFont(fontId);
        const int32_t lh = container.GetFontMap()->AcquireFont(fontId, 0)->GetLineHeight();
        container.GetFontMap()->Release(fontId);
        // The step is the larger of 1.2 times the line height, rounded down, and the height plus
        // 2: a height of 8 gives max(9, 10) = 10, a height of 20 gives max(24, 22) = 24.
        EXPECT_EQ(edit->GetLineStep(), std::max(lh * 12 / 10, lh + 2)) << fontId;
    }
    edit->SetFont(1);
    edit->SetText("aaaa  bbbb  cccc  dddd  eeee  ffff  gggg");
    edit->SetReadOnly(true);
    edit->SetTrimWrappedSpaces(true);
    const std::string& text = edit->GetText();
    const auto lines = edit->GetLines();
    ASSERT_GT(lines.size(), 1u);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_NE(text[static_cast<size_t>(lines[i].start)], ' ') << i;
    int32_t width = 0;
    int32_t height = 0;
    edit->GetContentSize(width, height);
    EXPECT_EQ(height, static_cast<int32_t>(lines.size()) * edit->GetLineStep());
    // A read-only text takes no edit.
    Press(30, 30);
    EXPECT_EQ(edit->GetState(), TextEditControl_Kelt::STATE_IDLE);
}

TEST_F(TextEditTest, RecordRoundTripsAndReadsOlderVersions)
{
    TextEditControl_Kelt written;
    written.SetText("hello");
    written.SetMultiLine(true);
    written.SetPassword(true);
    TextEditControl_Kelt read;
    ASSERT_TRUE(kelttest::RoundTrip(written, read));
    EXPECT_EQ(read.GetText(), "hello");
    EXPECT_TRUE(read.IsMultiLine());

    TextEditControl_Kelt v2;
    ASSERT_TRUE(kelttest::ReadInto(v2, kelttest::ControlRecord([](GP_DataStream& s) {
        // Version 2 stores the font id straight after the version word, and the text as a string
        // ahead of two closing bytes.
        s.WriteInt32(2);
        s.WriteInt32(3);
        s.WriteInt32(0);
        s.WriteInt32(0x00123456);
        s.WriteInt32(0);
        s.WriteString("old");
        s.WriteByte(1);
        s.WriteByte(0);
    })));
    EXPECT_EQ(v2.GetText(), "old");
    EXPECT_EQ(v2.GetItem().GetFontId(), 3u);
    EXPECT_EQ(v2.GetItem().GetHAlign(), 1u);
    EXPECT_EQ(v2.GetItem().GetVAlign(), 0u);
    TextEditControl_Kelt v0;
    EXPECT_FALSE(kelttest::ReadInto(v0, kelttest::ControlRecord([](GP_DataStream& s) { s.WriteInt32(0); })));
    EXPECT_EXIT(kelttest::ReadInto(v0, kelttest::ControlRecord([](GP_DataStream& s) { s.WriteInt32(6); })),
                testing::ExitedWithCode(1), "Invalid TextEdit control resource version!");
}

} // namespace
