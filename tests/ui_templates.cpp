// The dialog templates as data: each of the four is found by its id, with the controls the
// dialog procedures address.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32.h"
#include "resources/resources.h"

namespace {

// Linear scan in template order, so the first item wins if an id occurs twice. The pointer refers
// into the template's own array, and null means no control has that id.
const DialogItemTemplate* FindItem(const DialogTemplate* dialog, int id) {
  for (int i = 0; i < dialog->itemCount; ++i) {
    if (dialog->items[i].id == id) return &dialog->items[i];
  }
  return nullptr;
}

// The item count covers every control, while the id list holds just those looked up: the main
// dialog has 20 items and 16 listed ids.
TEST(UiTemplates, EachDialogHasItsCaptionSizeAndControls) {
  struct Case {
    int id;
    const char* caption;
    int cx, cy, items;
    bool systemMenu;
    std::vector<int> ids;
  } cases[] = {
      {kMainDialogTemplate, "Quenby Software setup", 416, 270, 20, false,
       {kIdFolderBox, kIdBrowse, kIdAllSelected, kIdAllLicensed, kIdAllShareware, kIdLicensedList,
        kIdSharewareList, kIdInstall, kIdAbort, kIdIntroLine1, kIdIntroLine2, kIdIntroLine3,
        kIdIntroLine4, kIdIntroLine5, kIdIntroLine6, kIdPictureTop}},
      {kFinishedDialogTemplate, "Finished", 199, 142, 11, true, {IDOK}},
      {kBrowseDialogTemplate, "Select the install folder", 264, 187, 9, true,
       {kIdBrowseTree, kIdBrowsePath, IDOK, IDCANCEL, kIdBrowseNew}},
      {kNewFolderDialogTemplate, "New folder", 249, 72, 6, true,
       {kIdNewFolderName, IDOK, IDCANCEL, kIdNewFolderParent}},
  };
  for (const Case& c : cases) {
    const DialogTemplate* dialog = ResourceFindDialog(c.id);
    // A missing template ends the whole test here, because the checks below dereference the
    // pointer.
    ASSERT_NE(dialog, nullptr) << c.id;
    EXPECT_STREQ(dialog->caption, c.caption);
    EXPECT_STREQ(dialog->fontName, "MS Sans Serif");
    EXPECT_EQ(dialog->fontPoints, 8);
    EXPECT_EQ(dialog->cx, c.cx);
    EXPECT_EQ(dialog->cy, c.cy);
    EXPECT_EQ(dialog->itemCount, c.items);
    EXPECT_EQ((dialog->style & WS_SYSMENU) != 0, c.systemMenu) << c.id;
    EXPECT_NE(dialog->style & DS_MODALFRAME, 0u);
    for (int id : c.ids) EXPECT_NE(FindItem(dialog, id), nullptr) << c.id << " " << id;
  }
  // An unknown id must give null, not some default template.
  EXPECT_EQ(ResourceFindDialog(123), nullptr);
}

TEST(UiTemplates, MainDialogControlsKeepTheirStyles) {
  const DialogTemplate* main = ResourceFindDialog(kMainDialogTemplate);
  ASSERT_NE(main, nullptr);
  const DialogItemTemplate* install = FindItem(main, kIdInstall);
  // The button type is a number in the low bits, not a flag: BS_AUTORADIOBUTTON (9) also contains
  // the bit of BS_DEFPUSHBUTTON (1), so the masked value is compared whole.
  EXPECT_EQ(install->style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_STREQ(install->text, "&Install");
  for (int id : {kIdAllSelected, kIdAllLicensed, kIdAllShareware}) {
    const DialogItemTemplate* radio = FindItem(main, id);
    EXPECT_EQ(radio->style & BS_TYPEMASK, BS_AUTORADIOBUTTON);
    EXPECT_NE(radio->style & BS_NOTIFY, 0u);
    EXPECT_EQ(radio->style & WS_TABSTOP, 0u);
    // WS_GROUP on the first radio button alone keeps the three in one group, where checking one
    // clears the others; a second WS_GROUP would split them.
    EXPECT_EQ((radio->style & WS_GROUP) != 0, id == kIdAllSelected);
  }
  for (int id : {kIdLicensedList, kIdSharewareList}) {
    const DialogItemTemplate* list = FindItem(main, id);
    DWORD want = LBS_SORT | LBS_MULTIPLESEL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER |
                 WS_VSCROLL | WS_HSCROLL | WS_TABSTOP;
    // Comparing with the full mask requires every wanted bit; a test for nonzero would pass with
    // one. Extra styles are allowed.
    EXPECT_EQ(list->style & want, want);
    EXPECT_EQ(list->cy, 185);
  }
  EXPECT_STREQ(FindItem(main, kIdPictureTop)->text, " ");
  // Either text is enough to pass; with 20 items the first operand reads index 17.
  EXPECT_EQ(std::strncmp(main->items[main->itemCount - 3].text, "Word", 4) == 0 ||
                std::strstr(FindItem(main, kIdIntroLine6)->text, "and so on.") != nullptr,
            true);
}

}  // namespace
