#include "JsonText.h"

#include "platform/SysUtils.h"

std::wstring JsonString(const std::wstring& text)
{
    static const wchar_t kHex[] = L"0123456789abcdef";
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        switch (c) {
        case L'"': out += L"\\\""; break;
        case L'\\': out += L"\\\\"; break;
        case L'\n': out += L"\\n"; break;
        case L'\r': out += L"\\r"; break;
        case L'\t': out += L"\\t"; break;
        default:
            if (c < 0x20 || c > 0x7E) {
                // UTF-16 code units: a surrogate pair becomes two escapes, as JSON has it.
                const unsigned code = static_cast<unsigned>(c);
                out += L"\\u";
                for (int shift = 12; shift >= 0; shift -= 4)
                    out += kHex[(code >> shift) & 0xF];
            } else {
                out += c;
            }
        }
    }
    return out + L"\"";
}

JsonObject& JsonObject::AddRaw(const char* key, const std::wstring& value)
{
    if (!members_.empty())
        members_ += L",";
    members_ += JsonString(std::wstring(key, key + std::char_traits<char>::length(key))) + L":" + value;
    return *this;
}

JsonObject& JsonObject::Add(const char* key, const std::wstring& text) { return AddRaw(key, JsonString(text)); }

JsonObject& JsonObject::Add(const char* key, const std::optional<std::wstring>& textOrNull)
{
    return textOrNull ? Add(key, *textOrNull) : AddNull(key);
}

JsonObject& JsonObject::Add(const char* key, long long number) { return AddRaw(key, IntToStr(number)); }

JsonObject& JsonObject::Add(const char* key, const std::optional<JsonObject>& objectOrNull)
{
    return objectOrNull ? AddRaw(key, objectOrNull->Text()) : AddNull(key);
}

JsonObject& JsonObject::AddNull(const char* key) { return AddRaw(key, L"null"); }
