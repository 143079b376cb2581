#pragma once
// The window layer: a form built from a stored description, and its push
// buttons. Handlers are bound by name from the description.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FormDescription.h"
#include "FormHost.h"

class TObject {
public:
    virtual ~TObject() = default;
};

enum TCloseAction { caNone, caHide };

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

class TForm;

class TButton : public TObject {
public:
    TButton(const TButton&) = delete;
    TButton& operator=(const TButton&) = delete;

    HWND Handle() const noexcept { return handle_; }
    const std::wstring& Caption() const noexcept { return caption_; }
    TNotifyEvent OnClick;

    // Runs OnClick, as a mouse click or a key press on the button does.
    void Click();

private:
    friend class TForm;
    TButton() = default;

    HWND handle_ = nullptr;
    std::wstring name_;
    std::wstring caption_;
    RECT bounds_{};  // design pixels
    int tabOrder_ = 0;
};

class TForm : public TObject {
public:
    ~TForm() override;
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    HWND Handle() const noexcept { return handle_; }
    const std::wstring& Caption() const noexcept { return caption_; }
    TNotifyEvent OnCreate;
    TCloseEvent OnClose;

    // Builds the window and its controls from a description whose root class
    // is `className`, then runs OnCreate. The window stays hidden. `host`,
    // the application, outlives the form.
    void Construct(const std::wstring& className, const DescriptionObject& description, TFormHost& host);
    void Show();
    // Asks OnClose; unless it answers caNone, tells the host the form closed.
    // During a wait (TModalWait), the close is asked once the wait ends.
    void Close();
    // A step that dispatches messages while it runs (TModalWait).
    void BeginWait() noexcept { waiting_ = true; }
    // Its end: a close asked for meanwhile is posted now.
    void EndWait() noexcept;
    // A close was asked for during the wait that runs.
    bool CloseAsked() const noexcept { return closeAsked_; }
    // Clicks the button that `msg` is an Enter without Shift, Ctrl or Alt on.
    // True when the message was used that way.
    bool ClickOnEnter(const MSG& msg);

protected:
    TForm() = default;

    // The derived form names the fields and handlers the description may bind.
    void PublishComponent(const std::wstring& name, TButton*& field);
    void PublishMethod(const std::wstring& name, TNotifyEvent handler);
    void PublishMethod(const std::wstring& name, TCloseEvent handler);

private:
    struct Design;

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void ReadProperties(const DescriptionObject& description, Design& design);
    void ReadButton(const DescriptionObject& description);
    void CreateHandles(const Design& design);
    void FocusActiveControl();
    // Runs one handler; whatever it throws goes to the host's error handler.
    template <class F>
    bool Guarded(F&& f) noexcept;

    TFormHost* host_ = nullptr;
    std::wstring className_;
    HWND handle_ = nullptr;
    HFONT font_ = nullptr;
    std::wstring caption_;
    std::vector<std::unique_ptr<TButton>> buttons_;
    TButton* activeControl_ = nullptr;
    bool waiting_ = false;
    bool closeAsked_ = false;

    std::vector<std::pair<std::wstring, TButton**>> publishedComponents_;
    std::vector<std::pair<std::wstring, TNotifyEvent>> publishedNotify_;
    std::vector<std::pair<std::wstring, TCloseEvent>> publishedClose_;
};
