// The Win32 view's dialogs with the logic: the shell's folder picker behind
// the browse button and the field's glyph, and the error box of a run that
// fails, after which the folder page is usable again.
#include "tests/setup/win32/Win32WizardFixture.h"

#include <shlobj.h>

namespace setup::testing {
namespace {

using enum Control;

TEST_F(Win32WizardTest, TheBrowseButtonOpensThePickerAtTheFieldsFolderAndTakesAChoiceElsewhere) {
  fs::create_directories(Host("C:\\Games\\Velmora"));
  const std::wstring program_files = win32::Wide(Host("C:\\Program Files").string());
  const std::wstring games = win32::Wide(Host("C:\\Games\\Velmora").string());
  StartWizard();
  Key(VK_RETURN);
  // The field's folder does not exist yet: the picker opens at its nearest
  // existing parent. OK there at once chooses nothing: the field keeps the
  // product's own folder, not the parent its files would be spread in.
  {
    BoxAnswer answer(PickerShows(program_files), Press(L"OK"));
    Click(RxSpeedButton4);
    ASSERT_TRUE(answer.Answered());
    // Above the tree, the field's own label; below it, the whole path.
    EXPECT_NE(answer.Text().find(L"Folder to install Velmora"), std::wstring::npos);
    EXPECT_NE(answer.Text().find(program_files), std::wstring::npos) << win32::Narrow(answer.Text());
  }
  EXPECT_EQ(window->Text(Edit1), "C:\\Program Files\\Velmora");
  // The parent itself is taken when the picker is moved there from
  // elsewhere.
  fs::create_directories(Host("C:\\Program Files\\Other"));
  window->SetText(Edit1, "C:\\Program Files\\Other");
  {
    BoxAnswer answer(PickerShows(win32::Wide(Host("C:\\Program Files\\Other").string())),
                     [&program_files](HWND box) {
                       ::SendMessageW(box, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(program_files.c_str()));
                       Press(L"OK")(box);
                     });
    Click(RxSpeedButton4);
    ASSERT_TRUE(answer.Answered());
  }
  EXPECT_EQ(window->Text(Edit1), "C:\\Program Files");
  window->SetText(Edit1, "C:\\Program Files\\Velmora");

  // Another folder chosen in the picker, through the field's glyph.
  {
    BoxAnswer answer(PickerShows(program_files), [&games](HWND box) {
      ::SendMessageW(box, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(games.c_str()));
      Press(L"OK")(box);
    });
    ClickWindow(window->GlyphWindow());
    ASSERT_TRUE(answer.Answered());
  }
  EXPECT_EQ(window->Text(Edit1), "C:\\Games\\Velmora");
  // Back from the picker, the focus is where it was.
  EXPECT_EQ(::GetFocus(), window->FieldWindow());

  // Cancelled, the field keeps its text.
  {
    BoxAnswer answer(PickerShows(games), Press(L"Cancel"));
    Click(RxSpeedButton4);
    ASSERT_TRUE(answer.Answered());
  }
  EXPECT_EQ(window->Text(Edit1), "C:\\Games\\Velmora");
  EXPECT_EQ(PageState, 2);
}

TEST_F(Win32WizardTest, AFailingRunShowsTheErrorBoxAndGivesThePageBack) {
  struct Row {
    const char* what;
    std::function<void(Win32WizardTest&)> spoil;
    std::string target;
    std::string text;
  };
  const std::vector<Row> rows = {
      {"two new levels", [](Win32WizardTest&) {}, "C:\\New\\Deeper\\Velmora",
       ErrorSentence(ERROR_PATH_NOT_FOUND)},
      {"no data.res", [](Win32WizardTest& t) { fs::remove(t.Host("C:\\Setup\\data.res")); }, "",
       "Cannot unpack C:\\Setup\\data.res: " + ErrorSentence(ERROR_FILE_NOT_FOUND)},
      {"a damaged data.res", [](Win32WizardTest& t) { t.WriteDataRes(12, {"readme.txt"}); }, "",
       "readme.txt could not be unpacked from C:\\Setup\\data.res: File fails CRC check."},
  };
  for (const Row& row : rows) {
    WriteDataRes(12);
    row.spoil(*this);
    SetInstallPathValue("");  // the folder the last row typed is not offered
    StartWizard();
    {
      BoxAnswer answer(Press(L"OK"));
      InstallByKeyboard(row.target);
      ASSERT_TRUE(answer.Answered()) << row.what;
      EXPECT_EQ(answer.Caption(), L"Velmora Setup") << row.what;
      EXPECT_EQ(win32::Narrow(answer.Text()), row.text) << row.what;
    }
    // No success page; the folder page is usable again, with the focus in
    // the field.
    EXPECT_EQ(PageState, 2) << row.what;
    EXPECT_FALSE(window->Seen(RxLabel3)) << row.what;
    for (Control id : {VB1, VB2, Edit1, RxSpeedButton4}) {
      EXPECT_TRUE(window->Seen(id) && window->Enabled(id)) << row.what << " " << Spec(id).Name;
      EXPECT_TRUE(::IsWindowEnabled(W(id))) << row.what << " " << Spec(id).Name;
    }
    EXPECT_EQ(::GetFocus(), window->FieldWindow()) << row.what;
    // The program goes on running: Escape still ends it.
    Key(VK_ESCAPE);
    EXPECT_TRUE(WindowClosed()) << row.what;
    EndWizard();
    ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
  }
}

}  // namespace
}  // namespace setup::testing
