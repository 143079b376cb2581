#pragma once
// Reader for the stored window descriptions: an object tree of property values.
//
//   object frmMain: TfrmMain
//     Caption = 'Some text'      strings in single quotes, '' for a quote
//     ClientWidth = 437          integers
//     Position = poScreenCenter  identifiers
//     BorderIcons = [biMinimize] sets of identifiers
//     object btnDetect: TButton
//       ...
//     end
//   end
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct DescriptionValue {
    enum class Kind { Integer, String, Identifier, Set };
    Kind kind = Kind::Integer;
    int integer = 0;
    std::wstring text;                // String and Identifier
    std::vector<std::wstring> items;  // Set
};

struct DescriptionProperty {
    std::wstring name;
    DescriptionValue value;
    int line = 0;
};

struct DescriptionObject {
    std::wstring name;
    std::wstring className;
    std::vector<DescriptionProperty> properties;
    std::vector<DescriptionObject> children;
    int line = 0;
};

// Throws Exception naming the line of the first thing it cannot read.
DescriptionObject ParseFormDescription(std::wstring_view text);

// The UTF-8 text of an RCDATA resource of this program; throws when absent.
std::wstring LoadDescriptionResource(const wchar_t* name);
