// The folder dialog; see change.h.
#include "setup/change.h"

#include <algorithm>
#include <vector>

#include "platform/MachineRoot.h"
#include "platform/Windows.h"
#include "setup/Folders.h"
#include "setup/SetupApplication.h"
#include "setup/Unit1.h"

namespace setup {

TForm2* Form2 = nullptr;

TDirectoryListBox::TDirectoryListBox(QWidget* parent, const char* name) : QListWidget(parent) {
  setObjectName(QString::fromLatin1(name));
  // A folder list starts at the process's current folder.
  directory_ = CurrentFolder();
  Fill();
  connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    Guarded([&] { SetDirectory(item->data(Qt::UserRole).toString().toStdString()); });
  });
}

void TDirectoryListBox::SetDirectory(const std::string& folder) {
  if (folder.empty() || QString::fromStdString(folder).compare(QString::fromStdString(directory_),
                                                               Qt::CaseInsensitive) == 0) {
    return;
  }
  ChangeFolder(folder);
  directory_ = CurrentFolder();
  Fill();
  emit DirectoryChanged();
}

void TDirectoryListBox::Fill() {
  clear();
  // The chain of folders from the root down to the list's folder...
  std::string path;
  std::size_t start = 0;
  while (start <= directory_.size()) {
    std::size_t end = directory_.find('\\', start);
    if (end == std::string::npos) end = directory_.size();
    const std::string part = directory_.substr(start, end - start);
    if (!part.empty()) {
      if (path.empty()) {
        path = part + "\\";  // the drive root
      } else {
        path += (path.back() == '\\' ? "" : "\\") + part;
      }
      auto* item = new QListWidgetItem(QString::fromStdString(path.size() == 3 ? path : part), this);
      item->setData(Qt::UserRole, QString::fromStdString(path));
    }
    start = end + 1;
  }
  // ...then the folder's own sub-folders, sorted by name.
  std::vector<std::string> children;
  win::WIN32_FIND_DATAA data{};
  const std::string base = WithTrailingBackslash(directory_);
  win::HANDLE find = win::FindFirstFileA((base + "*").c_str(), &data);
  if (find != win::INVALID_HANDLE_VALUE) {
    do {
      const std::string name = data.cFileName;
      if ((data.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != "..")
        children.push_back(name);
    } while (win::FindNextFileA(find, &data));
    win::FindClose(find);
  }
  std::sort(children.begin(), children.end());
  for (const std::string& child : children) {
    auto* item = new QListWidgetItem(QStringLiteral("    ") + QString::fromStdString(child), this);
    item->setData(Qt::UserRole, QString::fromStdString(base + child));
  }
}

TForm2::TForm2() {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("Please select a folder"));
  setFixedSize(278, 297);
  Panel1 = new TPanel(this, "Panel1", false);
  Panel1->setGeometry(0, 0, 278, 297);
  DriveComboBox1 = new QComboBox(Panel1);
  DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
  DriveComboBox1->setGeometry(16, 16, 233, 21);
  QPalette p = DriveComboBox1->palette();
  p.setColor(QPalette::Text, Navy());
  p.setColor(QPalette::ButtonText, Navy());
  DriveComboBox1->setPalette(p);
  DLB1 = new TDirectoryListBox(Panel1, "DLB1");
  DLB1->setGeometry(16, 40, 233, 201);
  // Cyrillic capitals O and Ka, which read as OK.
  Button1 = new QPushButton(QString::fromUtf8("&\xD0\x9E\xD0\x9A"), Panel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(56, 256, 75, 25);
  Button2 = new QPushButton(QStringLiteral("&Cancel"), Panel1);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(136, 256, 75, 25);
  FillDrives();
  connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
  connect(DriveComboBox1, &QComboBox::activated, this, [this](int index) {
    Guarded([&] { DLB1->SetDirectory(DriveComboBox1->itemData(index).toString().toStdString()); });
  });
  FormCreate();
}

void TForm2::FillDrives() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (!win::machine::DriveFolder(letter)) continue;
    const std::string root = std::string(1, letter) + ":\\";
    DriveComboBox1->addItem(QString::fromStdString(std::string(1, letter) + ":").toUpper(),
                            QString::fromStdString(root));
  }
}

void TForm2::FormCreate() { DLB1->SetDirectory("C:\\"); }

void TForm2::Button1Click() {
  if (Form1) Form1->Edit1->setText(QString::fromStdString(DLB1->Directory()));
  close();
}

void TForm2::Button2Click() { close(); }

}  // namespace setup
