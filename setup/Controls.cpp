// The wizard's control kinds; see Controls.h.
#include "setup/Controls.h"

#include <QAction>
#include <QMouseEvent>
#include <QStyle>

namespace setup {

QColor Navy() { return QColor(0, 0, 0x80); }

QFont PixelFont(const QString& family, int pixels, bool bold, bool italic) {
  // An empty family gives Arial, not the window's own font.
  QFont font(family.isEmpty() ? QStringLiteral("Arial") : family);
  // The size is set in pixels, not points, so the height does not follow the screen's DPI setting.
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

namespace {

void SetTextColour(QWidget* w, const QColor& colour) {
  // Three roles are set because labels draw with WindowText, tool buttons with ButtonText and
  // editable widgets with Text; one helper serves all the control kinds.
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, colour);
  p.setColor(QPalette::ButtonText, colour);
  p.setColor(QPalette::Text, colour);
  w->setPalette(p);
}

}  // namespace

TRxSpeedButton::TRxSpeedButton(QWidget* parent, const char* name, const QString& caption, int width)
    : QToolButton(parent) {
  setObjectName(QString::fromLatin1(name));
  setText(caption);
  setAutoRaise(true);
  // NoFocus keeps a click from taking the focus away from the field or control that has it.
  setFocusPolicy(Qt::NoFocus);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  SetTextColour(this, Navy());
  // Only the width comes from the caller; every speed button is 25 pixels high.
  resize(width, 25);
}

TRxLabel::TRxLabel(QWidget* parent, const char* name, const QString& caption) : QLabel(caption, parent) {
  setObjectName(QString::fromLatin1(name));
  setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  SetTextColour(this, Qt::black);
}

void TRxLabel::mousePressEvent(QMouseEvent* event) {
  // The base handler runs first, so MouseDown arrives after the label has processed the press.
  QLabel::mousePressEvent(event);
  emit MouseDown();
}

TCaptionlessCheckBox::TCaptionlessCheckBox(QWidget* parent, const char* name) : QCheckBox(parent) {
  setObjectName(QString::fromLatin1(name));
  setAutoFillBackground(false);
  resize(13, 13);
}

void TCaptionlessCheckBox::mousePressEvent(QMouseEvent* event) {
  // Emitted before the base handler, so a MouseDown handler sees the state from before the press.
  emit MouseDown();
  QCheckBox::mousePressEvent(event);
}

void TCaptionlessCheckBox::mouseReleaseEvent(QMouseEvent* event) {
  // QCheckBox toggles on release, so MouseUp fires after the new state is set and a handler can
  // still override it.
  QCheckBox::mouseReleaseEvent(event);
  emit MouseUp();
}

TBevel::TBevel(QWidget* parent, const char* name, Kind kind) : QFrame(parent) {
  setObjectName(QString::fromLatin1(name));
  setAutoFillBackground(false);
  setLineWidth(1);
  setFrameStyle(kind == Kind::LoweredFrame ? (QFrame::Box | QFrame::Sunken) : (QFrame::Panel | QFrame::Raised));
  // Mouse events pass through the bevel to the widgets beneath it, so a bevel drawn over controls
  // does not block their clicks.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

TImage::TImage(QWidget* parent, const char* name, const QPixmap& picture) : QLabel(parent) {
  setObjectName(QString::fromLatin1(name));
  // Top-left alignment keeps the picture at its natural position; a larger picture is clipped at
  // the right and bottom.
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setPixmap(picture);
  setAutoFillBackground(false);
}

TDirectoryEdit::TDirectoryEdit(QWidget* parent, const char* name) : QLineEdit(parent) {
  setObjectName(QString::fromLatin1(name));
  QAction* glyph = addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
  glyph->setObjectName(QStringLiteral("BrowseGlyph"));
  // Triggering the trailing glyph only emits BrowseRequested; choosing the folder is left to
  // whatever handles the signal.
  connect(glyph, &QAction::triggered, this, &TDirectoryEdit::BrowseRequested);
}

TPanel::TPanel(QWidget* parent, const char* name, bool lowered) : QFrame(parent) {
  setObjectName(QString::fromLatin1(name));
  setFrameStyle(QFrame::Panel | (lowered ? QFrame::Sunken : QFrame::Raised));
  setLineWidth(1);
}

}  // namespace setup
