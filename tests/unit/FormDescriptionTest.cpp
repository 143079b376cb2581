/*
 * Feeds form descriptions through the parser, builds forms from them and checks where handler
 * errors end up. ParseFormDescription turns text into a tree of objects, properties and line
 * numbers, and Construct makes a window of that tree and ties it to a host. TTestForm supplies the
 * button and handlers that the texts refer to, while RecordingHost collects what a form reports.
 * Some tests use the shared Application as host or show errors through it instead, and a
 * BoxWatcher then tells which boxes appeared.
 */
#include "window/FormDescription.h"

#include <gtest/gtest.h>

#include "window/Application.h"
#include "platform/ErrorText.h"
#include "platform/Exceptions.h"
#include "window/Forms.h"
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
            // The vectors are compared in order, so the set must keep its members as written.
            EXPECT_EQ(p.value.items, (std::vector<std::wstring>{L"biSystemMenu", L"biMinimize"}));
        }
    // Without this flag the test would pass when the property is absent, as the loop would then
    // check nothing.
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
            // Reached only when the parser raised nothing. The failure is recorded without a
            // throw, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(c.line), std::wstring::npos) << testing::PrintToString(e.Message());
        }
    }
}

// A host that records what its forms report, in place of the application.
struct RecordingHost : TFormHost {
    // An error that has no text is still recorded, as an empty string, so the number of entries
    // equals the number of errors reported.
    void HandleException(std::exception_ptr error) noexcept override { errors.push_back(ErrorTextOf(error).value_or(L"")); }
    HICON Icon() const noexcept override { return nullptr; }
    bool FormOnTaskBar() const noexcept override { return false; }
    void FormClosed(TForm& form) noexcept override { closed.push_back(&form); }
    std::vector<std::wstring> errors;
    std::vector<TForm*> closed;
};

// A form with one button, for descriptions of the tests' own.
class TTestForm : public TForm {
public:
    static constexpr wchar_t ClassName[] = L"TTestForm";
    TTestForm()
    {
        // The published names are what a description may refer to: a component by its object name,
        // a handler as the value of an event property.
        PublishComponent(L"btnGo", btnGo);
        PublishMethod(L"btnGoClick", TNotifyEvent([this](TObject*) {
                          // Counted before the throw, so a click whose handler fails still adds
                          // one.
                          ++clicks;
                          if (failWith)
                              throw Exception(failWith);
                      }));
        // Does nothing when called. Its event type differs from that of btnGoClick, which lets a
        // test name a handler that exists but is of the wrong kind for OnCreate.
        PublishMethod(L"FormClose", TCloseEvent([](TObject*, TCloseAction&) {}));
    }
    TButton* btnGo = nullptr;
    int clicks = 0;
    // Null lets the handler succeed. Only the pointer is kept, so the text must live until the
    // click; the tests use literals.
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
        const wchar_t* reason;
    } cases[] = {
        {"unknown property", Description(L"  Opacity = 3\n"), L"line 4: unknown property \"Opacity\""},
        {"unknown button property", Description(L"", L"    Default = True\n"), L"line 10: unknown property \"Default\""},
        {"unknown value", Description(L"  Position = poDesktopCenter\n"), L"line 4: unknown value for \"Position\""},
        {"unknown set member", Description(L"  BorderIcons = [biHelp]\n"),
         L"line 4: unknown value \"biHelp\" in \"BorderIcons\""},
        {"unknown handler", Description(L"  OnCreate = FormShow\n"),
         L"line 4: no handler \"FormShow\" of the right kind for \"OnCreate\""},
        {"handler of the wrong kind", Description(L"  OnCreate = FormClose\n"),
         L"line 4: no handler \"FormClose\" of the right kind for \"OnCreate\""},
        {"wrong value kind", Description(L"  Caption = 12\n"), L"line 4: a string is expected for \"Caption\""},
        {"unknown class", L"object frmTest: TTestForm\n  object lbl: TLabel\n  end\nend\n", L"line 2: unknown class TLabel"},
        {"missing component", L"object frmTest: TTestForm\nend\n", L"component btnGo is missing"},
        {"other form class", L"object frmTest: TOtherForm\nend\n", L"class TOtherForm where TTestForm was expected"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new form for each case, so nothing left by a refused description reaches the next one.
        TTestForm form;
        RecordingHost host;
        try {
            form.Construct(TTestForm::ClassName, ParseFormDescription(c.text), host);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(c.reason), std::wstring::npos) << testing::PrintToString(e.Message());
        }
    }
}

TEST(FormDescription, LayoutScalesWithTheTextHeight)
{
    // Made for a text height of 12; Tahoma, which this test prefix has, is 13
    // high: every size grows by 13/12, rounded.
    TTestForm form;
    RecordingHost host;
    form.Construct(TTestForm::ClassName,
                   ParseFormDescription(Description(L"  Font.Name = 'Tahoma'\n  Font.Height = -11\n  TextHeight = 12\n")),
                   host);
    // Asks the button itself for its font, so the measured height is that of the font really in
    // use.
    const int height = MeasureFont(reinterpret_cast<HFONT>(SendMessageW(form.btnGo->Handle(), WM_GETFONT, 0, 0))).textHeight;
    ASSERT_EQ(height, 13) << "not Tahoma at 96 pixels per inch: the numbers below do not apply";

    RECT client, button;
    GetClientRect(form.Handle(), &client);
    GetWindowRect(form.btnGo->Handle(), &button);
    // GetWindowRect answers in screen coordinates. Mapping the rectangle as two points, its
    // corners, makes them relative to the form's client area, as Left and Top are.
    MapWindowPoints(nullptr, form.Handle(), reinterpret_cast<POINT*>(&button), 2);
    // 200 * 13 / 12 is 216.67, rounded up to 217, while the height of 100 gives 108.33 and is
    // rounded down to 108.
    EXPECT_EQ(client.right, 217);   // 200
    EXPECT_EQ(client.bottom, 108);  // 100
    EXPECT_EQ(button.left, 11);     // 10
    EXPECT_EQ(button.top, 22);      // 20
    // 75 * 13 / 12 is 81.25, so 81.
    EXPECT_EQ(button.right - button.left, 81);  // 75
    EXPECT_EQ(button.bottom - button.top, 27);  // 25
}

TEST(FormDescription, FormReportsToItsOwnHostWithoutTheApplication)
{
    TTestForm form;
    RecordingHost host;
    form.Construct(TTestForm::ClassName, ParseFormDescription(Description(L"")), host);
    BoxWatcher watcher;
    form.failWith = L"Disk full";
    // SendMessageW returns only after the click has been handled, so the results can be checked at
    // once without a message loop.
    SendMessageW(form.btnGo->Handle(), BM_CLICK, 0, 0);
    // The recorded text has gained a full stop that the exception's message lacks.
    EXPECT_EQ(host.errors, std::vector<std::wstring>{L"Disk full."});
    EXPECT_TRUE(watcher.Boxes().empty()) << "a box appeared without the host";
    SendMessageW(form.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(host.closed, std::vector<TForm*>{&form});
}

TEST(FormDescription, EnterWithoutModifiersClicksTheButton)
{
    TTestForm form;
    RecordingHost host;
    form.Construct(TTestForm::ClassName, ParseFormDescription(Description(L"")), host);
    const struct {
        const char* name;
        int modifier;  // 0: none
        // The low 16 bits are the repeat count, here 1.
        LPARAM keyData;
        bool clicks;
    } cases[] = {{"Enter", 0, 1, true}, {"Shift+Enter", VK_SHIFT, 1, false}, {"Ctrl+Enter", VK_CONTROL, 1, false},
                 {"Alt+Enter", VK_MENU, 1, false},
                 // Held down: the repeated key-down has bit 30, the key was down before.
                 {"Enter held down", 0, 1 | (1 << 30), false}};
    for (const auto& c : cases) {
        const MSG enter{form.btnGo->Handle(), WM_KEYDOWN, VK_RETURN, c.keyData, 0, {}};
        SCOPED_TRACE(c.name);
        BYTE keys[256] = {};
        // The high bit of a key's byte marks it as down.
        if (c.modifier)
            keys[c.modifier] = 0x80;
        // Set for the plain cases too, or the modifier of the case before would still be down.
        SetKeyboardState(keys);
        const int before = form.clicks;
        EXPECT_EQ(form.ClickOnEnter(enter), c.clicks);
        // The return value alone would not show that the handler ran. Clicks add up over the
        // cases, hence the difference.
        EXPECT_EQ(form.clicks - before, c.clicks ? 1 : 0);
    }
    // The key state belongs to the thread and outlasts the test, so it is cleared for whatever
    // runs next.
    BYTE none[256] = {};
    SetKeyboardState(none);
    // The same key, aimed at the form's window instead of the button, must not click.
    const MSG enterElsewhere{form.Handle(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_FALSE(form.ClickOnEnter(enterElsewhere));
}

TEST(FormDescription, HandlerErrorsReachTheErrorBoxAndTheWindowGoesOn)
{
    TTestForm form;
    form.Construct(TTestForm::ClassName, ParseFormDescription(Description(L"")), *Application);
    Application->SetTitle(L"Test Title");
    BoxWatcher watcher;

    form.failWith = L"Disk full";
    SendMessageW(form.btnGo->Handle(), BM_CLICK, 0, 0);
    ASSERT_EQ(watcher.Boxes().size(), 1u);
    EXPECT_EQ(watcher.Boxes()[0].caption, L"Test Title");
    EXPECT_EQ(watcher.Boxes()[0].text, L"Disk full.");

    form.failWith = nullptr;
    SendMessageW(form.btnGo->Handle(), BM_CLICK, 0, 0);
    // Two, because the failed click was counted as well.
    EXPECT_EQ(form.clicks, 2) << "the window stopped handling clicks";
    EXPECT_EQ(watcher.Boxes().size(), 1u);
}

TEST(ErrorBox, AddsAFullStopAfterAnyCharacterAboveTheFullStop)
{
    // The last character's code decides, not whether it ends a sentence. "?" is 63, above the 46
    // of ".", so it gets a full stop; "!" is 33 and gets none. An empty message stays empty.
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

// A form class that has no description resource: it cannot be built.
class TMissingForm : public TForm {
public:
    static constexpr wchar_t ClassName[] = L"TMissingForm";
};

TEST(ErrorBox, ErrorBeforeAnyWindowIsCaptionedWithTheProgramsTitle)
{
    // A separate object, so the title another test gives the shared Application does not show in
    // the caption.
    TApplication application;
    BoxWatcher watcher;
    TMissingForm* form = nullptr;
    // The failure does not come out as an exception: it is shown in a box and the pointer is null
    // afterwards.
    application.CreateForm(form);
    EXPECT_EQ(form, nullptr);
    ASSERT_EQ(watcher.Boxes().size(), 1u) << "no error box";
    EXPECT_EQ(watcher.Boxes()[0].caption, L"Tamrel Detect Tool");
    EXPECT_FALSE(watcher.Boxes()[0].text.empty());
}

TEST(ErrorBox, AbortIsSilent)
{
    BoxWatcher watcher;
    Application->HandleException(std::make_exception_ptr(EAbort(L"quiet")));
    EXPECT_TRUE(watcher.Boxes().empty());
    // The counterpart to the abort: it proves that the watcher would have seen a box.
    Application->HandleException(std::make_exception_ptr(Exception(L"loud")));
    ASSERT_EQ(watcher.Boxes().size(), 1u);
    EXPECT_EQ(watcher.Boxes()[0].text, L"loud.");
}

}  // namespace
