// The folder dialog's window: built hidden at start-up from the dialog's
// layout, filled from the model once shown, its buttons bound to the model.
#include "tests/setup/win32/Win32WizardFixture.h"

#include "setup/change.h"

namespace setup::testing {
namespace {

using enum Control;

std::vector<std::string> Texts(HWND list, UINT count_message, UINT text_message) {
  std::vector<std::string> texts;
  const LRESULT count = ::SendMessageW(list, count_message, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t text[MAX_PATH] = {};
    ::SendMessageW(list, text_message, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    texts.push_back(win32::Narrow(text));
  }
  return texts;
}

TEST_F(Win32WizardTest, TheFolderDialogIsBuiltHiddenAndShowsAndSetsTheModelsFolder) {
  fs::create_directories(Host("C:\\Data\\Beta"));
  StartWizard();
  win32::FolderDialog* dialog = win32::FolderDialogWindow();
  ASSERT_NE(dialog, nullptr);
  const HWND top = dialog->TopLevel();
  ASSERT_TRUE(::IsWindow(top));
  EXPECT_FALSE(::IsWindowVisible(top));
  wchar_t caption[64] = {};
  ::GetWindowTextW(top, caption, 64);
  EXPECT_EQ(win32::Narrow(caption), "Please select a folder");
  RECT client = {};
  ::GetClientRect(top, &client);
  EXPECT_EQ(client.right, 278);
  EXPECT_EQ(client.bottom, 297);
  wchar_t ok[16] = {};
  ::GetWindowTextW(dialog->Button1(), ok, 16);
  EXPECT_EQ(win32::Narrow(ok), "&\xD0\x9E\xD0\x9A");

  // The run moves the folder list while the dialog is hidden; shown, the
  // lists are the model's.
  Form2->DLB1.SetDirectory("C:\\Data");
  ::ShowWindow(top, SW_SHOWNA);
  std::vector<std::string> drives;
  for (const TDriveComboBox::Item& drive : Form2->DriveComboBox1.Items()) drives.push_back(drive.text);
  EXPECT_EQ(Texts(dialog->DriveComboBox1(), CB_GETCOUNT, CB_GETLBTEXT), drives);
  EXPECT_EQ(Texts(dialog->DLB1(), LB_GETCOUNT, LB_GETTEXT), (std::vector<std::string>{"C:\\", "  Data", "    Beta"}));
  EXPECT_EQ(::SendMessageW(dialog->DLB1(), LB_GETCURSEL, 0, 0), 1);

  // OK copies the folder into the folder field and hides the dialog.
  ClickWindow(dialog->Button1());
  ASSERT_TRUE(WaitFor(*window, [top] { return !::IsWindowVisible(top); }));
  EXPECT_EQ(window->Text(Edit1), "C:\\Data");

  // Choosing a drive moves the list to its root; Cancel only hides it.
  ::ShowWindow(top, SW_SHOWNA);
  const HWND combo = dialog->DriveComboBox1();
  const LRESULT c = ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"C:"));
  ASSERT_GE(c, 0);
  ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(c), 0);
  ::SendMessageW(top, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(combo), CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  EXPECT_EQ(Form2->DLB1.Directory(), "C:\\");
  EXPECT_EQ(::SendMessageW(dialog->DLB1(), LB_GETCURSEL, 0, 0), 0);
  window->SetText(Edit1, "C:\\Other");
  ClickWindow(dialog->Button2());
  ASSERT_TRUE(WaitFor(*window, [top] { return !::IsWindowVisible(top); }));
  EXPECT_EQ(window->Text(Edit1), "C:\\Other");
}

}  // namespace
}  // namespace setup::testing
