#include "FormDescription.h"

#include <windows.h>

#include <cwctype>

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace {

class Reader {
public:
    explicit Reader(std::wstring_view text) : text_(text) {}

    DescriptionObject ReadDocument()
    {
        DescriptionObject root = ReadObject();
        SkipBlank();
        if (pos_ < text_.size())
            Fail(L"text after the last \"end\"");
        return root;
    }

private:
    [[noreturn]] void Fail(const std::wstring& what) const
    {
        throw Exception(L"Window description, line " + IntToStr(line_) + L": " + what);
    }

    void SkipBlank()
    {
        while (pos_ < text_.size() && std::iswspace(text_[pos_])) {
            if (text_[pos_] == L'\n')
                ++line_;
            ++pos_;
        }
    }

    void SkipSpaces()
    {
        while (pos_ < text_.size() && (text_[pos_] == L' ' || text_[pos_] == L'\t'))
            ++pos_;
    }

    std::wstring ReadName()
    {
        SkipSpaces();
        const size_t start = pos_;
        while (pos_ < text_.size() && (std::iswalnum(text_[pos_]) || text_[pos_] == L'_' || text_[pos_] == L'.'))
            ++pos_;
        if (pos_ == start)
            Fail(L"a name was expected");
        return std::wstring(text_.substr(start, pos_ - start));
    }

    void Expect(wchar_t c)
    {
        SkipSpaces();
        if (pos_ >= text_.size() || text_[pos_] != c)
            Fail(std::wstring(L"\"") + c + L"\" was expected");
        ++pos_;
    }

    void EndOfLine()
    {
        SkipSpaces();
        if (pos_ < text_.size() && text_[pos_] != L'\r' && text_[pos_] != L'\n')
            Fail(L"unexpected text at the end of the line");
    }

    DescriptionObject ReadObject()
    {
        SkipBlank();
        DescriptionObject object;
        object.line = line_;
        if (ReadName() != L"object")
            Fail(L"\"object\" was expected");
        object.name = ReadName();
        Expect(L':');
        object.className = ReadName();
        EndOfLine();
        for (;;) {
            SkipBlank();
            if (pos_ >= text_.size())
                Fail(L"\"end\" is missing");
            const size_t mark = pos_;
            const int line = line_;
            const std::wstring word = ReadName();
            if (word == L"end") {
                EndOfLine();
                return object;
            }
            if (word == L"object") {
                pos_ = mark;
                object.children.push_back(ReadObject());
                continue;
            }
            Expect(L'=');
            DescriptionProperty property{word, ReadValue(), line};
            EndOfLine();
            object.properties.push_back(std::move(property));
        }
    }

    DescriptionValue ReadValue()
    {
        SkipSpaces();
        if (pos_ >= text_.size())
            Fail(L"a value was expected");
        DescriptionValue value;
        const wchar_t c = text_[pos_];
        if (c == L'\'') {
            value.kind = DescriptionValue::Kind::String;
            value.text = ReadString();
        } else if (c == L'[') {
            value.kind = DescriptionValue::Kind::Set;
            ++pos_;
            SkipSpaces();
            if (pos_ < text_.size() && text_[pos_] == L']') {
                ++pos_;
                return value;
            }
            for (;;) {
                value.items.push_back(ReadName());
                SkipSpaces();
                if (pos_ < text_.size() && text_[pos_] == L',') {
                    ++pos_;
                    continue;
                }
                Expect(L']');
                return value;
            }
        } else if (c == L'-' || std::iswdigit(c)) {
            value.kind = DescriptionValue::Kind::Integer;
            const bool negative = c == L'-';
            if (negative)
                ++pos_;
            long long magnitude = 0;
            size_t digits = 0;
            for (; pos_ < text_.size() && std::iswdigit(text_[pos_]); ++pos_, ++digits) {
                magnitude = magnitude * 10 + (text_[pos_] - L'0');
                if (magnitude > 0x7FFFFFFF)
                    Fail(L"the integer is too large");
            }
            if (digits == 0)
                Fail(L"an integer was expected");
            value.integer = static_cast<int>(negative ? -magnitude : magnitude);
        } else {
            value.kind = DescriptionValue::Kind::Identifier;
            value.text = ReadName();
        }
        return value;
    }

    std::wstring ReadString()
    {
        std::wstring out;
        ++pos_;  // opening quote
        for (;;) {
            if (pos_ >= text_.size() || text_[pos_] == L'\n')
                Fail(L"the string is not closed");
            const wchar_t c = text_[pos_++];
            if (c != L'\'') {
                out += c;
            } else if (pos_ < text_.size() && text_[pos_] == L'\'') {
                out += L'\'';
                ++pos_;
            } else {
                return out;
            }
        }
    }

    std::wstring_view text_;
    size_t pos_ = 0;
    int line_ = 1;
};

}  // namespace

DescriptionObject ParseFormDescription(std::wstring_view text) { return Reader(text).ReadDocument(); }

std::wstring LoadDescriptionResource(const wchar_t* name)
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, name, MAKEINTRESOURCEW(10));  // RT_RCDATA
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!bytes)
        throw Exception(std::wstring(L"Resource ") + name + L" not found");
    const int size = static_cast<int>(SizeofResource(module, found));
    const int length = MultiByteToWideChar(CP_UTF8, 0, bytes, size, nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes, size, text.data(), length);
    return text;
}
