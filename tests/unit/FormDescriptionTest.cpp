#include "platform/FormDescription.h"

#include <gtest/gtest.h>

#include "platform/Application.h"
#include "platform/ErrorText.h"
#include "platform/Exceptions.h"
#include "platform/Forms.h"
#include "support/BoxWatcher.h"
#include "support/FontMeasure.h"

namespace {

TEST(FormDescription, ReadsTheMainWindowDescription)
{
    const DescriptionObject root = ParseFormDescription(LoadDescriptionResource(L"TFRMMAIN"));
    EXPECT_EQ(root.name, L"frmMain");
    EXPECT_EQ(root.className, L"TfrmMain");
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].name, L"btnDetect");
    EXPECT_EQ(root.children[0].className, L"TButton");
    bool sawIcons = false;
    for (const auto& p : root.properties)
        if (p.name == L"BorderIcons") {
            sawIcons = true;
            EXPECT_EQ(p.value.kind, DescriptionValue::Kind::Set);
            EXPECT_EQ(p.value.items, (std::vector<std::wstring>{L"biSystemMenu", L"biMinimize"}));
        }
    EXPECT_TRUE(sawIcons);
}

TEST(FormDescription, ReadsValuesOfEveryKind)
{
    const DescriptionObject root = ParseFormDescription(
        L"object a: TA\r\n  N = -11\r\n  S = 'it''s'\r\n  I = clBtnFace\r\n  E = []\r\n  object b: TB\r\n  end\r\nend\r\n");
    ASSERT_EQ(root.properties.size(), 4u);
    EXPECT_EQ(root.properties[0].value.integer, -11);
    EXPECT_EQ(root.properties[1].value.text, L"it's");
    EXPECT_EQ(root.properties[2].value.kind, DescriptionValue::Kind::Identifier);
    EXPECT_TRUE(root.properties[3].value.items.empty());
    EXPECT_EQ(root.properties[3].line, 5);
    ASSERT_EQ(root.children.size(), 1u);
}

TEST(FormDescription, RejectsMalformedTextNamingTheLine)
{
    const struct {
        const wchar_t* text;
        const wchar_t* line;
    } cases[] = {
        {L"object a: TA\n", L"line 2"},                      // no end
        {L"object a: TA\n  S = 'open\nend\n", L"line 2"},   // unclosed string
        {L"object a TA\nend\n", L"line 1"},                  // no colon
        {L"object a: TA\n  N = 1 2\nend\n", L"line 2"},     // trailing text
        {L"object a: TA\nend\nend\n", L"line 3"},            // text after the end
        {L"object a: TA\n  N = [x,\nend\n", L"line 2"},     // unclosed set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        try {
            ParseFormDescription(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(c.line), std::wstring::npos) << testing::PrintToString(e.Message());
        }
    }
}

// A form with one button, for descriptions of the tests' own.
class TTestForm : public TForm {
public:
    static constexpr wchar_t ClassName[] = L"TTestForm";
    TTestForm()
    {
        PublishComponent(L"btnGo", btnGo);
        PublishMethod(L"btnGoClick", TNotifyEvent([this](TObject*) {
                          ++clicks;
                          if (failWith)
                              throw Exception(failWith);
                      }));
        PublishMethod(L"FormClose", TCloseEvent([](TObject*, TCloseAction&) {}));
    }
    TButton* btnGo = nullptr;
    int clicks = 0;
    const wchar_t* failWith = nullptr;
};

std::wstring Description(const std::wstring& formLines, const std::wstring& buttonLines = L"")
{
    return L"object frmTest: TTestForm\n  ClientWidth = 200\n  ClientHeight = 100\n" + formLines +
           L"  object btnGo: TButton\n    Left = 10\n    Top = 20\n    Width = 75\n    Height = 25\n"
           L"    OnClick = btnGoClick\n" +
           buttonLines + L"  end\nend\n";
}

TEST(FormDescription, FormRefusesWhatItDoesNotKnow)
{
    const struct {
        const char* name;
        std::wstring text;
    } cases[] = {
        {"unknown property", Description(L"  Opacity = 3\n")},
        {"unknown button property", Description(L"", L"    Default = True\n")},
        {"unknown value", Description(L"  Position = poDesktopCenter\n")},
        {"unknown set member", Description(L"  BorderIcons = [biHelp]\n")},
        {"unknown handler", Description(L"  OnCreate = FormShow\n")},
        {"handler of the wrong kind", Description(L"  OnCreate = FormClose\n")},
        {"wrong value kind", Description(L"  Caption = 12\n")},
        {"unknown class", L"object frmTest: TTestForm\n  object lbl: TLabel\n  end\nend\n"},
        {"missing component", L"object frmTest: TTestForm\nend\n"},
        {"other form class", L"object frmTest: TOtherForm\nend\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTestForm form;
        EXPECT_THROW(form.Construct(TTestForm::ClassName, ParseFormDescription(c.text)), Exception);
    }
}

TEST(FormDescription, LayoutScalesWithTheTextHeight)
{
    // Made for a text height of 12: on a system whose font is taller, it grows.
    TTestForm form;
    form.Construct(TTestForm::ClassName,
                   ParseFormDescription(Description(L"  Font.Name = 'Tahoma'\n  Font.Height = -11\n  TextHeight = 12\n")));
    const int height = MeasureFont(reinterpret_cast<HFONT>(SendMessageW(form.btnGo->Handle(), WM_GETFONT, 0, 0))).textHeight;
    ASSERT_GT(height, 0);

    RECT client, button;
    GetClientRect(form.Handle(), &client);
    GetWindowRect(form.btnGo->Handle(), &button);
    MapWindowPoints(nullptr, form.Handle(), reinterpret_cast<POINT*>(&button), 2);
    EXPECT_EQ(client.right, MulDiv(200, height, 12));
    EXPECT_EQ(client.bottom, MulDiv(100, height, 12));
    EXPECT_EQ(button.left, MulDiv(10, height, 12));
    EXPECT_EQ(button.top, MulDiv(20, height, 12));
    EXPECT_EQ(button.right - button.left, MulDiv(75, height, 12));
    EXPECT_EQ(button.bottom - button.top, MulDiv(25, height, 12));
}

TEST(FormDescription, EnterWithoutModifiersClicksTheButton)
{
    TTestForm form;
    form.Construct(TTestForm::ClassName, ParseFormDescription(Description(L"")));
    const MSG enter{form.btnGo->Handle(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    const struct {
        const char* name;
        int modifier;  // 0: none
        bool clicks;
    } cases[] = {{"Enter", 0, true}, {"Shift+Enter", VK_SHIFT, false}, {"Ctrl+Enter", VK_CONTROL, false},
                 {"Alt+Enter", VK_MENU, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BYTE keys[256] = {};
        if (c.modifier)
            keys[c.modifier] = 0x80;
        SetKeyboardState(keys);
        const int before = form.clicks;
        EXPECT_EQ(form.IsClickKey(enter), c.clicks);
        EXPECT_EQ(form.clicks - before, c.clicks ? 1 : 0);
    }
    BYTE none[256] = {};
    SetKeyboardState(none);
    const MSG enterElsewhere{form.Handle(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_FALSE(form.IsClickKey(enterElsewhere));
}

TEST(FormDescription, HandlerErrorsReachTheErrorBoxAndTheWindowGoesOn)
{
    TTestForm form;
    form.Construct(TTestForm::ClassName, ParseFormDescription(Description(L"")));
    Application->SetTitle(L"Test Title");
    BoxWatcher watcher;

    form.failWith = L"Disk full";
    SendMessageW(form.btnGo->Handle(), BM_CLICK, 0, 0);
    ASSERT_EQ(watcher.Boxes().size(), 1u);
    EXPECT_EQ(watcher.Boxes()[0].caption, L"Test Title");
    EXPECT_EQ(watcher.Boxes()[0].text, L"Disk full.");

    form.failWith = nullptr;
    SendMessageW(form.btnGo->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(form.clicks, 2) << "the window stopped handling clicks";
    EXPECT_EQ(watcher.Boxes().size(), 1u);
}

TEST(ErrorBox, AddsAFullStopAfterAnyCharacterAboveTheFullStop)
{
    const struct {
        const wchar_t* message;
        const wchar_t* shown;
    } cases[] = {
        {L"Unable to write to C:\\Desk\\TamrelDetectFile_20260307164509050",
         L"Unable to write to C:\\Desk\\TamrelDetectFile_20260307164509050."},
        {L"Already ends.", L"Already ends."},
        {L"", L""},
        {L"Ends in a letter", L"Ends in a letter."},
        {L"Ends in a dash -", L"Ends in a dash -"},   // code 45, below "."
        {L"Ends in a slash /", L"Ends in a slash /."},  // code 47, above "."
        {L"Question?", L"Question?."},
        {L"Exclaims!", L"Exclaims!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.message)));
        EXPECT_EQ(ErrorBoxText(c.message), c.shown);
    }
}

TEST(ErrorBox, AbortIsSilent)
{
    BoxWatcher watcher;
    Application->HandleException(std::make_exception_ptr(EAbort(L"quiet")));
    EXPECT_TRUE(watcher.Boxes().empty());
    Application->HandleException(std::make_exception_ptr(Exception(L"loud")));
    ASSERT_EQ(watcher.Boxes().size(), 1u);
    EXPECT_EQ(watcher.Boxes()[0].text, L"loud.");
}

}  // namespace
