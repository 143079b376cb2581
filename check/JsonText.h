#pragma once
// One JSON object on one line, in pure ASCII: every character outside ASCII
// is written as a \u escape, so that any code page carries it unchanged.
#include <optional>
#include <string>

class JsonObject {
public:
    JsonObject& Add(const char* key, const std::wstring& text);
    JsonObject& Add(const char* key, const std::optional<std::wstring>& textOrNull);
    JsonObject& Add(const char* key, long long number);
    JsonObject& Add(const char* key, const std::optional<JsonObject>& objectOrNull);
    JsonObject& AddNull(const char* key);

    // The object's text, "{...}".
    std::wstring Text() const { return L"{" + members_ + L"}"; }

private:
    JsonObject& AddRaw(const char* key, const std::wstring& value);
    std::wstring members_;
};

// `text` as a JSON string, quotes included.
std::wstring JsonString(const std::wstring& text);
