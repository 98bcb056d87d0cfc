// The Qt view of the main window; see MainWindow.h.
#include "setup/qt/MainWindow.h"

#include <filesystem>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>

#include "platform/MachineRoot.h"
#include "setup/Unit1.h"
#include "setup/qt/Boxes.h"
#include "setup/qt/Controls.h"
#include "setup/qt/Pictures.h"

namespace setup::qt {

namespace {

// The table's texts break lines with CR LF, Qt's with LF.
QString FromDesign(const std::string& text) { return QString::fromStdString(text).replace("\r\n", "\n"); }
// The reverse of FromDesign, so Text returns a multi-line text in the table's CR LF form.
std::string ToDesign(const QString& text) { return QString(text).replace("\n", "\r\n").toStdString(); }

// The table's font heights are taken as pixels.
QFont FontOf(const TFont& font) {
  return PixelFont(QString::fromLatin1(font.Name), font.Height, font.Bold, font.Italic);
}

// The alpha byte is ignored, so table colours come out opaque.
QColor ColourOf(std::uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }

// The Windows virtual-key code of a key; 0 for a key that has none here.
int VirtualKey(const QKeyEvent& event) {
  const int key = event.key();
  // Letters and digits map to their upper-case ASCII codes, which Windows uses as their key codes;
  // F1 to F24 count up from 0x70, so F3 gives 0x72.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return kVkBack;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return kVkTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return kVkReturn;
    case Qt::Key_Escape: return kVkEscape;
    case Qt::Key_Space: return kVkSpace;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    // A key with no code here is not previewed; eventFilter lets it through unchanged.
    default: return 0;
  }
}

}  // namespace

MainWindow::MainWindow()
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  // The window's own settings come from its table entry; widgets_ is indexed by Control value.
  const TControlSpec& form = Spec(Control::Window);
  setObjectName(QString::fromLatin1(form.Name));
  setWindowTitle(FromDesign(form.Caption));
  setFont(FontOf(form.Font));
  setFixedSize(form.Width, form.Height);
  setWindowIcon(QIcon(ResourcePicture(form.Resource, form.TransparentColour)));
  widgets_[static_cast<std::size_t>(Control::Window)] = this;

  const std::span<const TControlSpec> table = Form1Layout();
  // Build looks each parent up in widgets_, so a control's parent must come earlier in the table
  // than the control.
  for (const TControlSpec& spec : table.subspan(1)) widgets_[static_cast<std::size_t>(spec.Id)] = Build(spec);
  // A label's accelerator focuses its control, which may come later in the
  // table; the "&" is hidden then, so the label takes its size again.
  for (const TControlSpec& spec : table) {
    if (!spec.FocusControl) continue;
    auto* label = static_cast<QLabel*>(Widget(spec.Id));
    label->setBuddy(Widget(*spec.FocusControl));
    if (spec.AutoSize) label->adjustSize();
  }
  // Connections come last, once every widget exists.
  for (const TControlSpec& spec : table.subspan(1)) ConnectInput(spec);

  // Filtering at application level sees each key before the focused child of this window does.
  qApp->installEventFilter(this);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

MainWindow::~MainWindow() {
  // The filter is removed only while the application object still exists.
  if (qApp) qApp->removeEventFilter(this);
}

QWidget* MainWindow::Build(const TControlSpec& spec) {
  QWidget* parent = Widget(spec.Parent);
  // A label with a resource takes its text from that resource; every other control uses the
  // table's caption with its line breaks converted.
  const QString caption = spec.Resource && spec.Kind == ControlKind::Label ? ResourceText(spec.Resource)
                                                                            : FromDesign(spec.Caption);
  QWidget* w = nullptr;
  switch (spec.Kind) {
    case ControlKind::Form: break;
    case ControlKind::Panel: w = new TPanel(parent, spec.Name, spec.Bevel == BevelStyle::Lowered); break;
    case ControlKind::Picture:
      w = new TImage(parent, spec.Name, ResourcePicture(spec.Resource, spec.TransparentColour));
      break;
    case ControlKind::Bevel: w = new TBevel(parent, spec.Name, spec.Bevel == BevelStyle::RaisedBox); break;
    case ControlKind::Label: {
      auto* label = new TRxLabel(parent, spec.Name, caption, ColourOf(spec.Colour));
      label->setWordWrap(spec.WordWrap);
      w = label;
      break;
    }
    case ControlKind::SpeedButton: w = new TRxSpeedButton(parent, spec.Name, caption, ColourOf(spec.Colour)); break;
    case ControlKind::CheckBox: {
      auto* box = new TCaptionlessCheckBox(parent, spec.Name);
      box->setChecked(spec.Checked);
      w = box;
      break;
    }
    case ControlKind::FolderEdit: {
      auto* edit = new TDirectoryEdit(parent, spec.Name);
      edit->setText(caption);
      w = edit;
      break;
    }
    case ControlKind::Gauge: {
      auto* gauge = new QProgressBar(parent);
      gauge->setObjectName(QString::fromLatin1(spec.Name));
      gauge->setRange(0, spec.Max);
      gauge->setValue(0);
      gauge->setTextVisible(false);
      w = gauge;
      break;
    }
  }
  w->setFont(FontOf(spec.Font));
  // AutoSize keeps the table's position and lets the widget size itself to its content; otherwise
  // the table's full bounds apply.
  if (spec.AutoSize) {
    w->move(spec.Left, spec.Top);
    w->adjustSize();
  } else {
    w->setGeometry(spec.Left, spec.Top, spec.Width, spec.Height);
  }
  // Stored before FillParent, which looks the widget up by its id.
  widgets_[static_cast<std::size_t>(spec.Id)] = w;
  // A client-aligned control covers its parent's contents, inside any frame border.
  if (spec.Align == TAlign::Client) FillParent(spec.Id);
  if (!spec.Visible) w->hide();
  return w;
}

void MainWindow::ConnectInput(const TControlSpec& spec) {
  const Control id = spec.Id;
  QWidget* w = Widget(id);
  auto input = [this, id](InputEvent event) {
    // form_ is read when the event arrives, so input before a form is attached is dropped.
    if (form_) form_->Input(id, event);
  };
  // Qt delivers no click or press to a disabled or hidden widget, as a
  // user's input would not reach one.
  if (spec.OnClick) {
    // A click flag on a widget that is not a button connects nothing.
    if (auto* button = qobject_cast<QAbstractButton*>(w))
      connect(button, &QAbstractButton::clicked, this, [input] { input(InputEvent::Click); });
  }
  if (spec.OnMouseDown) {
    if (auto* label = qobject_cast<TRxLabel*>(w))
      connect(label, &TRxLabel::MouseDown, this, [input] { input(InputEvent::MouseDown); });
    if (auto* box = qobject_cast<TCaptionlessCheckBox*>(w))
      connect(box, &TCaptionlessCheckBox::MouseDown, this, [input] { input(InputEvent::MouseDown); });
  }
  if (spec.OnMouseUp) {
    if (auto* box = qobject_cast<TCaptionlessCheckBox*>(w))
      connect(box, &TCaptionlessCheckBox::MouseUp, this, [input] { input(InputEvent::MouseUp); });
  }
  if (spec.OnButtonClick) {
    if (auto* edit = qobject_cast<TDirectoryEdit*>(w))
      connect(edit, &TDirectoryEdit::BrowseRequested, this, [input] { input(InputEvent::ButtonClick); });
  }
}

void MainWindow::FillParent(Control id) {
  QWidget* w = Widget(id);
  auto* frame = qobject_cast<QFrame*>(w->parentWidget());
  // A frame's contentsRect leaves its border visible; a parent that is no frame is filled whole.
  w->setGeometry(frame ? frame->contentsRect() : w->parentWidget()->rect());
}

void MainWindow::Show(Control id) { Widget(id)->show(); }

void MainWindow::Hide(Control id) { Widget(id)->hide(); }

void MainWindow::Place(Control id, int left, int top) { Widget(id)->move(left, top); }

void MainWindow::Resize(Control id, int width, int height) {
  QWidget* w = Widget(id);
  w->resize(width, height);
  // Every client-aligned child of the resized widget is refilled so it follows the new size.
  for (const TControlSpec& spec : Form1Layout()) {
    if (spec.Align == TAlign::Client && Widget(spec.Id)->parentWidget() == w) FillParent(spec.Id);
  }
}

void MainWindow::SetParent(Control id, Control parent) {
  QWidget* w = Widget(id);
  QWidget* page = Widget(parent);
  // Already on that page: nothing moves, restacks or flickers.
  if (w->parentWidget() == page) return;
  // setParent hides the widget, and its position must survive the move, so both are recorded
  // first.
  const bool hidden = w->isHidden();
  const QPoint pos = w->pos();
  w->setParent(page);  // which hides it
  w->move(pos);
  // Among its new siblings it goes below the first one that comes later in
  // the table.
  QWidget* above = nullptr;
  // Table order is stacking order: a control lies below every later control on the same page;
  // moving control 5 onto a page holding 3 and 8 puts it under 8, and with no later sibling it
  // goes on top.
  for (int i = static_cast<int>(id) + 1; i < kControlCount && !above; ++i) {
    QWidget* sibling = widgets_[static_cast<std::size_t>(i)];
    if (sibling->parentWidget() == page) above = sibling;
  }
  if (above) {
    w->stackUnder(above);
  } else {
    w->raise();
  }
  // The new parent may differ in size, so a client-aligned control is refilled.
  if (Spec(id).Align == TAlign::Client) FillParent(id);
  // Shown again only if it was visible before the move.
  if (!hidden) w->show();
}

void MainWindow::SetEnabled(Control id, bool enabled) { Widget(id)->setEnabled(enabled); }

std::string MainWindow::Text(Control id) const {
  QWidget* w = Widget(id);
  if (w == this) return windowTitle().toStdString();
  // The edit is tested before the label and button casts, and its text passes without line-break
  // conversion; a gauge answers an empty string.
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
  if (auto* label = qobject_cast<QLabel*>(w)) return ToDesign(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return ToDesign(button->text());
  return {};
}

void MainWindow::SetText(Control id, const std::string& text) {
  QWidget* w = Widget(id);
  if (w == this) {
    setWindowTitle(FromDesign(text));
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(QString::fromStdString(text));
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(FromDesign(text));
    // An auto-sized label is resized to fit the new text.
    if (Spec(id).AutoSize) label->adjustSize();
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(FromDesign(text));
  }
}

bool MainWindow::Checked(Control id) const {
  auto* button = qobject_cast<QAbstractButton*>(Widget(id));
  // Anything that is not a button reads as unchecked.
  return button && button->isChecked();
}

void MainWindow::SetChecked(Control id, bool checked) {
  if (auto* button = qobject_cast<QAbstractButton*>(Widget(id))) button->setChecked(checked);
}

void MainWindow::SetPosition(Control id, int position) {
  // Only gauges take a position; other controls ignore it.
  if (auto* gauge = qobject_cast<QProgressBar*>(Widget(id))) gauge->setValue(position);
}

void MainWindow::SetFocus(Control id) { Widget(id)->setFocus(); }

// Unlike SetText on the window, the caption is taken as is, with no CR LF conversion.
void MainWindow::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void MainWindow::Close() { close(); }

win::HWND MainWindow::Handle() const {
  // winId gives the native window's identifier, reinterpreted as a Windows handle.
  return reinterpret_cast<win::HWND>(const_cast<MainWindow*>(this)->winId());
}

std::optional<std::string> MainWindow::ChooseFolder(const std::string& start) {
  // The dialog speaks host folders, the field Windows paths: the way there
  // and back goes through the machine's drives.
  QString host_start;
  // A start on no drive falls back to drive C's folder, and failing that the dialog opens with no
  // start.
  if (auto host = win::machine::HostPath(start)) {
    host_start = QString::fromStdString(host->string());
  } else if (auto drive_c = win::machine::DriveFolder('C')) {
    host_start = QString::fromStdString(drive_c->string());
  }
  // A folder not made yet opens the dialog at its nearest existing parent.
  // OK there chooses nothing: taking that parent would install the
  // product's files loose in it.
  std::filesystem::path opened_at = host_start.toStdString();
  std::error_code error;
  // Walks up until a folder exists or only the root is left; for a missing ".../Apps/New" whose
  // parent ".../Apps" exists, opened_at becomes ".../Apps".
  while (opened_at.has_relative_path() && !std::filesystem::is_directory(opened_at, error))
    opened_at = opened_at.parent_path();
  const QString chosen = QFileDialog::getExistingDirectory(this, QString(), host_start);
  // Cancel returns an empty string, which chooses nothing.
  if (chosen.isEmpty()) return std::nullopt;
  // equivalent fails with error set when either path is missing, which counts as a different
  // folder, so the choice goes on.
  if (std::filesystem::equivalent(chosen.toStdString(), opened_at, error)) return std::nullopt;
  std::string windows_path = win::machine::WindowsPathOf(chosen.toStdString());
  // A host folder on none of the machine's drives has no Windows path and chooses nothing.
  if (windows_path.empty()) return std::nullopt;
  return windows_path;
}

DialogButton MainWindow::MessageBox(const DialogRequest& request) { return ShowBox(request); }

// Runs the pending events once and returns without waiting for more.
void MainWindow::ProcessMessages() { QCoreApplication::processEvents(); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Every key meant for this window passes the key preview before the
  // focused control sees it. Qt offers an unaccepted key to each parent in
  // turn, and each offer passes this filter again; so the filter delivers
  // the key itself once the preview is done, and lets only that delivery
  // through untouched.
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  // The delivery made below passes untouched; with no form there is no preview.
  if (event == forwarding_ || !form_) return false;
  auto* widget = static_cast<QWidget*>(watched);
  // Keys for another top-level window, such as the folder dialog, are not previewed.
  if (widget->window() != this) return false;
  const int virtual_key = VirtualKey(*static_cast<QKeyEvent*>(event));
  if (virtual_key == 0) return false;
  // QPointer becomes null if PreviewKey destroys the widget, so the key is then not delivered.
  QPointer<QWidget> target = widget;
  const bool used = form_->PreviewKey(virtual_key);
  if (!used && target) {
    // The previous marker is restored afterwards, so a delivery nested inside another keeps both
    // recognised.
    QEvent* outer = forwarding_;
    forwarding_ = event;
    QCoreApplication::sendEvent(target, event);
    forwarding_ = outer;
  }
  // Accepted, so that Qt does not offer the key to the parents again.
  event->accept();
  // Returning true stops Qt's own delivery of the original event, which the preview has either
  // used or already forwarded.
  return true;
}

}  // namespace setup::qt
