#include "Forms.h"

#include <algorithm>

#include "ErrorBox.h"
#include "platform/Exceptions.h"
#include "FontMeasure.h"
#include "platform/SysUtils.h"

struct TForm::Design {
    int left = 0, top = 0;
    int clientWidth = 0, clientHeight = 0;
    bool systemMenu = false, minimizeBox = false, maximizeBox = false;
    bool sizeable = true;
    int colorIndex = COLOR_BTNFACE;
    std::wstring fontName = L"Tahoma";
    int fontHeight = -11;
    int fontCharset = DEFAULT_CHARSET;
    bool fontBold = false, fontItalic = false;
    bool screenCenter = false;
    int pixelsPerInch = 96;
    int textHeight = 13;
};

namespace {

[[noreturn]] void Unreadable(const DescriptionProperty& p, const std::wstring& what)
{
    throw Exception(L"Window description, line " + IntToStr(p.line) + L": " + what + L" \"" + p.name + L"\"");
}

int IntegerValue(const DescriptionProperty& p)
{
    if (p.value.kind != DescriptionValue::Kind::Integer)
        Unreadable(p, L"an integer is expected for");
    return p.value.integer;
}

const std::wstring& StringValue(const DescriptionProperty& p)
{
    if (p.value.kind != DescriptionValue::Kind::String)
        Unreadable(p, L"a string is expected for");
    return p.value.text;
}

// One of the identifiers in `choices`, returned as its index.
template <size_t N>
int Choice(const DescriptionProperty& p, const wchar_t* const (&choices)[N])
{
    if (p.value.kind == DescriptionValue::Kind::Identifier)
        for (size_t i = 0; i < N; ++i)
            if (p.value.text == choices[i])
                return static_cast<int>(i);
    Unreadable(p, L"unknown value for");
}

// The set as flags, one bit per entry of `choices`.
template <size_t N>
unsigned Flags(const DescriptionProperty& p, const wchar_t* const (&choices)[N])
{
    if (p.value.kind != DescriptionValue::Kind::Set)
        Unreadable(p, L"a set is expected for");
    unsigned flags = 0;
    for (const std::wstring& item : p.value.items) {
        const auto found = std::find_if(std::begin(choices), std::end(choices), [&](const wchar_t* c) { return item == c; });
        if (found == std::end(choices))
            Unreadable(p, L"unknown value \"" + item + L"\" in");
        flags |= 1u << (found - std::begin(choices));
    }
    return flags;
}

bool BooleanValue(const DescriptionProperty& p)
{
    static const wchar_t* const kBooleans[] = {L"False", L"True"};
    return Choice(p, kBooleans) == 1;
}

bool ModifierDown() { return GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0; }

}  // namespace

template <class F>
bool TForm::Guarded(F&& f) noexcept
{
    return ::Guarded(std::forward<F>(f), [this](std::exception_ptr error) {
        if (host_)
            host_->HandleException(error);
    });
}

void TButton::Click()
{
    if (OnClick)
        OnClick(this);
}

TForm::~TForm()
{
    if (handle_)
        DestroyWindow(handle_);
    if (font_)
        DeleteObject(font_);
}

void TForm::PublishComponent(const std::wstring& name, TButton*& field) { publishedComponents_.emplace_back(name, &field); }
void TForm::PublishMethod(const std::wstring& name, TNotifyEvent handler) { publishedNotify_.emplace_back(name, std::move(handler)); }
void TForm::PublishMethod(const std::wstring& name, TCloseEvent handler) { publishedClose_.emplace_back(name, std::move(handler)); }

namespace {

template <class Handler>
const Handler& FindHandler(const std::vector<std::pair<std::wstring, Handler>>& published, const DescriptionProperty& p)
{
    if (p.value.kind == DescriptionValue::Kind::Identifier)
        for (const auto& [name, handler] : published)
            if (name == p.value.text)
                return handler;
    Unreadable(p, L"no handler \"" + p.value.text + L"\" of the right kind for");
}

}  // namespace

void TForm::Construct(const std::wstring& className, const DescriptionObject& description, TFormHost& host)
{
    host_ = &host;
    if (description.className != className)
        throw Exception(L"Window description: class " + description.className + L" where " + className + L" was expected");
    className_ = className;
    Design design;
    ReadProperties(description, design);
    for (const DescriptionObject& child : description.children)
        ReadButton(child);
    for (const auto& [name, field] : publishedComponents_)
        if (!*field)
            throw Exception(L"Window description: component " + name + L" is missing");
    std::sort(buttons_.begin(), buttons_.end(), [](const auto& a, const auto& b) { return a->tabOrder_ < b->tabOrder_; });
    activeControl_ = buttons_.empty() ? nullptr : buttons_.front().get();
    CreateHandles(design);
    Guarded([&] {
        if (OnCreate)
            OnCreate(this);
    });
}

void TForm::ReadProperties(const DescriptionObject& description, Design& d)
{
    static const wchar_t* const kBorderIcons[] = {L"biSystemMenu", L"biMinimize", L"biMaximize"};
    static const wchar_t* const kBorderStyles[] = {L"bsSizeable", L"bsSingle"};
    static const wchar_t* const kColors[] = {L"clBtnFace", L"clWindow"};
    static const wchar_t* const kCharsets[] = {L"DEFAULT_CHARSET", L"ANSI_CHARSET"};
    static const wchar_t* const kFontColors[] = {L"clWindowText"};
    static const wchar_t* const kFontStyles[] = {L"fsBold", L"fsItalic"};
    static const wchar_t* const kPositions[] = {L"poDesigned", L"poScreenCenter"};

    for (const DescriptionProperty& p : description.properties) {
        const std::wstring& n = p.name;
        if (n == L"Left") {
            d.left = IntegerValue(p);
        } else if (n == L"Top") {
            d.top = IntegerValue(p);
        } else if (n == L"BorderIcons") {
            const unsigned icons = Flags(p, kBorderIcons);
            d.systemMenu = icons & 1, d.minimizeBox = icons & 2, d.maximizeBox = icons & 4;
        } else if (n == L"BorderStyle") {
            d.sizeable = Choice(p, kBorderStyles) == 0;
        } else if (n == L"Caption") {
            caption_ = StringValue(p);
        } else if (n == L"ClientWidth") {
            d.clientWidth = IntegerValue(p);
        } else if (n == L"ClientHeight") {
            d.clientHeight = IntegerValue(p);
        } else if (n == L"Color") {
            d.colorIndex = Choice(p, kColors) == 0 ? COLOR_BTNFACE : COLOR_WINDOW;
        } else if (n == L"Font.Charset") {
            d.fontCharset = Choice(p, kCharsets) == 0 ? DEFAULT_CHARSET : ANSI_CHARSET;
        } else if (n == L"Font.Color") {
            Choice(p, kFontColors);
        } else if (n == L"Font.Height") {
            d.fontHeight = IntegerValue(p);
        } else if (n == L"Font.Name") {
            d.fontName = StringValue(p);
        } else if (n == L"Font.Style") {
            const unsigned style = Flags(p, kFontStyles);
            d.fontBold = style & 1, d.fontItalic = style & 2;
        } else if (n == L"OldCreateOrder") {
            if (BooleanValue(p))
                Unreadable(p, L"only False is supported for");
        } else if (n == L"Position") {
            d.screenCenter = Choice(p, kPositions) == 1;
        } else if (n == L"PixelsPerInch") {
            d.pixelsPerInch = IntegerValue(p);
        } else if (n == L"TextHeight") {
            d.textHeight = IntegerValue(p);
        } else if (n == L"OnCreate") {
            OnCreate = FindHandler(publishedNotify_, p);
        } else if (n == L"OnClose") {
            OnClose = FindHandler(publishedClose_, p);
        } else {
            Unreadable(p, L"unknown property");
        }
    }
    if (d.pixelsPerInch <= 0 || d.textHeight <= 0)
        throw Exception(L"Window description: PixelsPerInch and TextHeight must be positive");
}

void TForm::ReadButton(const DescriptionObject& description)
{
    if (description.className != L"TButton")
        throw Exception(L"Window description, line " + IntToStr(description.line) + L": unknown class " +
                        description.className);
    const auto field = std::find_if(publishedComponents_.begin(), publishedComponents_.end(),
                                    [&](const auto& c) { return c.first == description.name; });
    if (field == publishedComponents_.end() || *field->second)
        throw Exception(L"Window description, line " + IntToStr(description.line) + L": no field for " +
                        description.name);
    if (!description.children.empty())
        throw Exception(L"Window description: a button holds no objects");

    auto button = std::unique_ptr<TButton>(new TButton);
    button->name_ = description.name;
    for (const DescriptionProperty& p : description.properties) {
        const std::wstring& n = p.name;
        if (n == L"Left")
            button->bounds_.left = IntegerValue(p);
        else if (n == L"Top")
            button->bounds_.top = IntegerValue(p);
        else if (n == L"Width")
            button->bounds_.right = IntegerValue(p);
        else if (n == L"Height")
            button->bounds_.bottom = IntegerValue(p);
        else if (n == L"Caption")
            button->caption_ = StringValue(p);
        else if (n == L"TabOrder")
            button->tabOrder_ = IntegerValue(p);
        else if (n == L"OnClick")
            button->OnClick = FindHandler(publishedNotify_, p);
        else
            Unreadable(p, L"unknown property");
    }
    *field->second = button.get();
    buttons_.push_back(std::move(button));
}

void TForm::CreateHandles(const Design& d)
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // The window class carries the form's class name, so that it can be found by it.
    const std::wstring& windowClass = className_;

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hIcon = host_->Icon();
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(d.colorIndex + 1));
    wc.lpszClassName = windowClass.c_str();
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw Exception(L"Cannot register the window class (error " + IntToStr(GetLastError()) + L")");

    // The layout was made for `textHeight` pixels of text at `pixelsPerInch`;
    // the font follows the screen's density, the geometry the font.
    HDC screen = GetDC(nullptr);
    const int screenPpi = GetDeviceCaps(screen, LOGPIXELSY);
    font_ = CreateFontW(MulDiv(d.fontHeight, screenPpi, d.pixelsPerInch), 0, 0, 0, d.fontBold ? FW_BOLD : FW_NORMAL,
                        d.fontItalic, FALSE, FALSE, static_cast<BYTE>(d.fontCharset), OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, d.fontName.c_str());
    ReleaseDC(nullptr, screen);
    const int textHeight = MeasureFont(font_).textHeight;
    const int measured = textHeight > 0 ? textHeight : d.textHeight;
    const auto scale = [&](int v) { return MulDiv(v, measured, d.textHeight); };

    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    if (d.sizeable)
        style |= WS_THICKFRAME;
    if (d.systemMenu)
        style |= WS_SYSMENU;
    if (d.minimizeBox)
        style |= WS_MINIMIZEBOX;
    if (d.maximizeBox)
        style |= WS_MAXIMIZEBOX;
    const DWORD exStyle = host_->FormOnTaskBar() ? WS_EX_APPWINDOW : 0;

    RECT frame{0, 0, scale(d.clientWidth), scale(d.clientHeight)};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    int x = d.left, y = d.top;
    if (d.screenCenter) {
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        x = work.left + (work.right - work.left - width) / 2;
        y = work.top + (work.bottom - work.top - height) / 2;
    }

    handle_ = CreateWindowExW(exStyle, windowClass.c_str(), caption_.c_str(), style, x, y, width, height, nullptr,
                              nullptr, instance, this);
    if (!handle_)
        throw Exception(L"Cannot create the window (error " + IntToStr(GetLastError()) + L")");

    int id = 1;
    for (const auto& button : buttons_) {
        const RECT& b = button->bounds_;
        button->handle_ = CreateWindowExW(0, L"BUTTON", button->caption_.c_str(),
                                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, scale(b.left),
                                          scale(b.top), scale(b.right), scale(b.bottom), handle_,
                                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), instance, nullptr);
        if (!button->handle_)
            throw Exception(L"Cannot create the button (error " + IntToStr(GetLastError()) + L")");
        SendMessageW(button->handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
}

void TForm::Show()
{
    ShowWindow(handle_, SW_SHOWNORMAL);
    UpdateWindow(handle_);
    FocusActiveControl();
}

void TForm::EndWait() noexcept
{
    waiting_ = false;
    if (std::exchange(closeAsked_, false))
        PostMessageW(handle_, WM_CLOSE, 0, 0);
}

void TForm::Close()
{
    if (waiting_) {
        closeAsked_ = true;
        return;
    }
    TCloseAction action = caHide;
    // A handler that fails leaves the window open, as if the close were refused.
    if (!Guarded([&] {
            if (OnClose)
                OnClose(this, action);
        }))
        return;
    if (action == caNone)
        return;
    host_->FormClosed(*this);
}

void TForm::FocusActiveControl()
{
    if (activeControl_ && !IsIconic(handle_))
        SetFocus(activeControl_->handle_);
}

bool TForm::ClickOnEnter(const MSG& msg)
{
    // A key held down repeats its key-down (bit 30 set): one click per press.
    constexpr LPARAM kRepeated = 1 << 30;
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_RETURN || (msg.lParam & kRepeated) != 0 || ModifierDown())
        return false;
    for (const auto& button : buttons_) {
        if (button->handle_ == msg.hwnd) {
            Guarded([&] { button->Click(); });
            return true;
        }
    }
    return false;
}

LRESULT CALLBACK TForm::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* form = static_cast<TForm*>(create->lpCreateParams);
        form->handle_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        if (form)
            form->handle_ = nullptr;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (!form)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    LRESULT result = 0;
    if (!form->Guarded([&] { result = form->HandleMessage(message, wParam, lParam); }))
        return 0;
    return result;
}

LRESULT TForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) {
            for (const auto& button : buttons_)
                if (button->handle_ == reinterpret_cast<HWND>(lParam))
                    button->Click();
            return 0;
        }
        break;
    case WM_ACTIVATE:
        // Also brings the focus back after a message box owned by this window.
        if (LOWORD(wParam) != WA_INACTIVE)
            FocusActiveControl();
        return 0;
    case WM_SETFOCUS:
        FocusActiveControl();
        return 0;
    case WM_CLOSE:
        Close();
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (!wParam)
            return 0;
        // An installer's request to close this program (Restart Manager) is a
        // close like any other; a log-off or shut-down stops at once.
        if (lParam & ENDSESSION_CLOSEAPP) {
            Close();
            return 0;
        }
        ExitProcess(0);
    default:
        break;
    }
    return DefWindowProcW(handle_, message, wParam, lParam);
}
