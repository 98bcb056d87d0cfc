// The folder dialog's window: built hidden at start-up from the dialog's
// layout, filled from the model once shown, its buttons bound to the model.
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include "setup/change.h"
#include "tests/setup/qt/QtWizardFixture.h"

namespace setup::testing {
namespace {

using enum Control;

TEST_F(QtWizardTest, TheFolderDialogIsBuiltHiddenAndShowsAndSetsTheModelsFolder) {
  fs::create_directories(Host("C:\\Data\\Beta"));
  StartWizard();
  qt::FolderDialog* dialog = qt::FolderDialogWindow();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isHidden());
  EXPECT_EQ(dialog->windowTitle(), "Please select a folder");
  EXPECT_EQ(dialog->size(), QSize(278, 297));
  EXPECT_EQ(dialog->Button1()->text(), QString::fromUtf8("&\xD0\x9E\xD0\x9A"));
  EXPECT_EQ(dialog->Button2()->geometry(), QRect(136, 256, 75, 25));
  EXPECT_EQ(dialog->DLB1()->geometry(), QRect(16, 40, 233, 201));

  // The run moves the folder list while the dialog is hidden; shown, the
  // lists are the model's.
  Form2->DLB1.SetDirectory("C:\\Data");
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, orv::testing::kPatienceMs));
  QStringList drives;
  for (const TDriveComboBox::Item& drive : Form2->DriveComboBox1.Items()) drives << QString::fromStdString(drive.text);
  QStringList shown_drives;
  for (int i = 0; i < dialog->DriveComboBox1()->count(); ++i) shown_drives << dialog->DriveComboBox1()->itemText(i);
  EXPECT_EQ(shown_drives, drives);
  EXPECT_EQ(dialog->DriveComboBox1()->currentText(), "C:");
  QStringList folders;
  for (int i = 0; i < dialog->DLB1()->count(); ++i) folders << dialog->DLB1()->item(i)->text();
  EXPECT_EQ(folders, (QStringList{"C:\\", "  Data", "    Beta"}));

  // A folder chosen in the list moves the model there; OK copies it into
  // the folder field and hides the dialog.
  emit dialog->DLB1()->itemActivated(dialog->DLB1()->item(2));
  EXPECT_EQ(Form2->DLB1.Directory(), "C:\\Data\\Beta");
  ASSERT_EQ(dialog->DLB1()->count(), 3);  // the way down to Beta, which has none below
  EXPECT_EQ(dialog->DLB1()->currentRow(), 2);
  QTest::mouseClick(dialog->Button1(), Qt::LeftButton);
  EXPECT_EQ(window->Text(Edit1), "C:\\Data\\Beta");
  EXPECT_TRUE(dialog->isHidden());

  // Choosing a drive moves the list to its root; Cancel only hides.
  dialog->show();
  emit dialog->DriveComboBox1()->activated(dialog->DriveComboBox1()->findText("C:"));
  EXPECT_EQ(Form2->DLB1.Directory(), "C:\\");
  QTest::mouseClick(dialog->Button2(), Qt::LeftButton);
  EXPECT_TRUE(dialog->isHidden());
  EXPECT_EQ(window->Text(Edit1), "C:\\Data\\Beta");
  EXPECT_TRUE(dialogs.empty());
}

}  // namespace
}  // namespace setup::testing
