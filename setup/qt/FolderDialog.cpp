// The Qt view of the folder dialog; see FolderDialog.h.
#include "setup/qt/FolderDialog.h"

#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

#include "setup/Dialogs.h"
#include "setup/change.h"

namespace setup::qt {

namespace {

// A layout height of 0 means the toolkit's own: the widget is moved and given its size hint's
// height, as for the drive list's {16, 16, 233, 0}.
template <typename Widget>
Widget* Place(Widget* widget, const char* name, const Form2Layout::TBounds& bounds) {
  widget->setObjectName(QString::fromLatin1(name));
  if (bounds.Height > 0) {
    widget->setGeometry(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
  } else {
    widget->move(bounds.Left, bounds.Top);
    widget->resize(bounds.Width, widget->sizeHint().height());
  }
  return widget;
}

}  // namespace

FolderDialog::FolderDialog(TForm2& form, TView& view)
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      form_(form),
      view_(view) {
  setObjectName("Form2");
  setWindowTitle(QString::fromUtf8(Form2Layout::kCaption));
  // Fixed to the client size, so the frame cannot be resized.
  setFixedSize(Form2Layout::kClientWidth, Form2Layout::kClientHeight);
  auto* panel = new QFrame(this);
  panel->setObjectName("Panel1");
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  // Covers the whole client area, so every control sits on the raised panel.
  panel->setGeometry(0, 0, Form2Layout::kClientWidth, Form2Layout::kClientHeight);

  drives_ = Place(new QComboBox(panel), "DriveComboBox1", Form2Layout::kDriveComboBox1);
  QPalette navy = drives_->palette();
  // QColor::fromRgb(QRgb) ignores the alpha byte, so the layout value, which has none, still gives
  // an opaque colour.
  const QColor colour = QColor::fromRgb(static_cast<QRgb>(Form2Layout::kDriveColour));
  navy.setColor(QPalette::Text, colour);
  navy.setColor(QPalette::ButtonText, colour);
  drives_->setPalette(navy);
  folders_ = Place(new QListWidget(panel), "DLB1", Form2Layout::kDLB1);
  ok_ = Place(new QPushButton(QString::fromUtf8(Form2Layout::kButton1Caption), panel), "Button1",
              Form2Layout::kButton1);
  ok_->setDefault(true);
  cancel_ = Place(new QPushButton(QString::fromUtf8(Form2Layout::kButton2Caption), panel), "Button2",
                  Form2Layout::kButton2);

  // Centred on the primary screen's available area; with no screen the dialog keeps its default
  // position.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  connect(drives_, &QComboBox::activated, this, [this](int index) {
    // Refresh rebuilds roots_ together with the combo's items, so an index picks the matching
    // root; an out-of-range index is ignored.
    if (index >= 0 && static_cast<std::size_t>(index) < roots_.size()) MoveTo(roots_[static_cast<std::size_t>(index)]);
  });
  connect(folders_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    const int row = folders_->row(item);
    // Rows match paths_ one for one, the chain first and then the sub-folders.
    if (row >= 0 && static_cast<std::size_t>(row) < paths_.size()) MoveTo(paths_[static_cast<std::size_t>(row)]);
  });
  connect(ok_, &QPushButton::clicked, this, [this] { Guarded(view_, [this] { form_.Button1Click(); }); });
  connect(cancel_, &QPushButton::clicked, this, [this] { Guarded(view_, [this] { form_.Button2Click(); }); });
  // The model closes the dialog through this hook; hiding keeps the dialog for the next show.
  form_.OnClose = [this] { hide(); };
}

// Cleared so the form, which outlives the dialog, does not call hide on a destroyed object.
FolderDialog::~FolderDialog() { form_.OnClose = nullptr; }

void FolderDialog::Refresh() {
  const std::string& folder = form_.DLB1.Directory();
  roots_.clear();
  drives_->clear();
  for (const TDriveComboBox::Item& drive : form_.DriveComboBox1.Items()) {
    roots_.push_back(drive.root);
    drives_->addItem(QString::fromStdString(drive.text));
    // The drive whose letter matches the folder's first character in either case is selected; for
    // "d:\data" that is "D:".
    if (!folder.empty() && QString::fromStdString(drive.root).startsWith(QChar(folder[0]), Qt::CaseInsensitive))
      drives_->setCurrentIndex(drives_->count() - 1);
  }
  paths_.clear();
  folders_->clear();
  for (const TDirectoryListBox::Item& item : form_.DLB1.Items()) {
    paths_.push_back(item.path);
    // Indented two spaces per level, so a folder at level 2 starts with four spaces.
    folders_->addItem(QString(2 * item.level, ' ') + QString::fromStdString(item.name));
    // Only an exact, case-sensitive path match is selected.
    if (item.path == folder) folders_->setCurrentRow(folders_->count() - 1);
  }
}

void FolderDialog::showEvent(QShowEvent* event) {
  // Filled before the base shows the window, so the lists never appear with stale contents.
  Refresh();
  QDialog::showEvent(event);
}

void FolderDialog::MoveTo(const std::string& folder) {
  // The lists are rebuilt whatever the outcome, so they show the folder the model then holds.
  Guarded(view_, [this, &folder] { form_.DLB1.SetDirectory(folder); });
  Refresh();
}

}  // namespace setup::qt
