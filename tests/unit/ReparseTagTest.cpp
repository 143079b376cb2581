#include "platform/ReparseTag.h"

#include <gtest/gtest.h>

namespace {

// The tags that a desktop meets (Microsoft: reparse tags, ntifs.h values).
TEST(ReparseTag, OnlyTagsThatStandForAnotherNameAreLinks)
{
    const struct {
        const char* what;
        DWORD tag;
        bool link;
    } tags[] = {
        {"symbolic link", 0xA000000C, true},
        {"junction or mount point", 0xA0000003, true},
        {"OneDrive placeholder", 0x9000001A, false},
        {"OneDrive placeholder, another flavour", 0x9000601A, false},
        {"deduplicated file", 0x80000013, false},
        {"compressed system file (WOF)", 0x80000017, false},
        {"app execution alias", 0x8000001B, false},
    };
    for (const auto& t : tags) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(IsNameSurrogate(FILE_ATTRIBUTE_REPARSE_POINT, t.tag), t.link);
        EXPECT_FALSE(IsNameSurrogate(FILE_ATTRIBUTE_NORMAL, t.tag)) << "a tag without the attribute";
    }
}

}  // namespace
