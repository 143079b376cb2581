#include "app/MainFrm.h"

#include <gtest/gtest.h>

#include "window/Application.h"
#include "support/FontMeasure.h"

namespace {

TEST(MainForm, BuildsFromItsDescriptionWithTahomaAndTheTitle)
{
    Application->CreateForm(frmMain);
    ASSERT_TRUE(frmMain);
    EXPECT_EQ(Application->MainForm(), frmMain);
    EXPECT_EQ(Application->Title(), L"Tamrel Detect Tool");
    EXPECT_FALSE(IsWindowVisible(frmMain->Handle())) << "shown before the application runs";

    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(frmMain->btnDetect->Handle(), WM_GETFONT, 0, 0));
    LOGFONTW logFont{};
    ASSERT_TRUE(GetObjectW(font, sizeof logFont, &logFont));
    EXPECT_STREQ(logFont.lfFaceName, L"Tahoma");
    EXPECT_EQ(logFont.lfHeight, -11);
    EXPECT_EQ(logFont.lfWeight, FW_NORMAL);
    EXPECT_FALSE(logFont.lfItalic);

    const FontMeasure used = MeasureFont(font);
    EXPECT_EQ(used.face, L"Tahoma") << "another face stands in: the layout will scale";
    EXPECT_EQ(used.textHeight, 13);

    ASSERT_TRUE(Application->Icon());
    EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrW(frmMain->Handle(), GCLP_HICON)), Application->Icon());
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(Application->Icon(), &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 32);
    EXPECT_EQ(bitmap.bmHeight, 32);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

}  // namespace
