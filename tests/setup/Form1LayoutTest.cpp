// The main window's table as the views rely on it: every resource it names
// is in the program (the pictures and the readme go with the logic into
// every program of the wizard), and every control sits on the window or on
// one of its two pages.
#include <gtest/gtest.h>

#include "platform/Windows.h"
#include "setup/Form1Layout.h"

namespace setup {
namespace {

TEST(Form1LayoutTest, EveryResourceTheTableNamesIsInTheProgram) {
  int named = 0;
  for (const TControlSpec& spec : Form1Layout()) {
    if (!spec.Resource) continue;
    ++named;
    win::HRSRC found = win::FindResourceA(nullptr, spec.Resource, win::RT_RCDATA);
    ASSERT_NE(found, nullptr) << spec.Name << ": " << spec.Resource;
    EXPECT_GT(win::SizeofResource(nullptr, found), 0u) << spec.Resource;
  }
  EXPECT_EQ(named, 4);  // the icon (window and finish page), the background, the readme
  for (const char* payload : {"RCDATA_1", "RCDATA_2", "RCDATA_3"})
    EXPECT_NE(win::FindResourceA(nullptr, payload, win::RT_RCDATA), nullptr) << payload;
}

TEST(Form1LayoutTest, EveryControlSitsOnTheWindowOrAPage) {
  for (const TControlSpec& spec : Form1Layout()) {
    if (spec.Id == Control::Window) continue;
    const ControlKind parent = Spec(spec.Parent).Kind;
    EXPECT_TRUE(parent == ControlKind::Form || parent == ControlKind::Panel) << spec.Name;
    // A parent comes first, so a view can build the table in its order.
    EXPECT_LT(static_cast<int>(spec.Parent), static_cast<int>(spec.Id)) << spec.Name;
    EXPECT_EQ(spec.Kind == ControlKind::Panel, spec.Parent == Control::Window) << spec.Name;
  }
}

}  // namespace
}  // namespace setup
