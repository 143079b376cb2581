#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Exceptions.h"

namespace {

// The program's replacements for the C++ library's error raisers: container
// misuse must still raise, as an error that the default handler shows.
TEST(LibraryErrors, ContainerMisuseRaisesThePlatformsError)
{
    try {
        const std::wstring text = L"ab";
        (void)text.substr(5);
        FAIL() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), L"basic_string::substr: __pos (which is 5) > this->size() (which is 2)");
    }
    std::vector<int> numbers;
    EXPECT_THROW(numbers.reserve(numbers.max_size() + 1), Exception);
}

}  // namespace
