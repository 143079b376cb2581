#pragma once
// Ordered, unsorted list of strings that accepts duplicates.
#include <string>
#include <utility>
#include <vector>

#include "Exceptions.h"
#include "SysUtils.h"

class TStringList {
public:
    void Add(std::wstring text) { items_.push_back(std::move(text)); }
    int Count() const noexcept { return static_cast<int>(items_.size()); }
    const std::wstring& Strings(int index) const
    {
        if (index < 0 || index >= Count())
            throw Exception(L"List index out of bounds (" + IntToStr(index) + L")");
        return items_[static_cast<size_t>(index)];
    }

private:
    std::vector<std::wstring> items_;
};
