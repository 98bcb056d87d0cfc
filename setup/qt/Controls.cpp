// The wizard's control kinds; see Controls.h.
#include "setup/qt/Controls.h"

#include <QAction>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace setup::qt {

QFont PixelFont(const QString& family, int pixels, bool bold, bool italic) {
  QFont font(family);
  // Pixel size rather than point size, so a table height is taken as pixels.
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

namespace {

// Sets every colour group at once, the disabled one included.
void SetTextColour(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, colour);
  p.setColor(QPalette::ButtonText, colour);
  p.setColor(QPalette::Text, colour);
  w->setPalette(p);
}

}  // namespace

void SetEnabledTextColour(QWidget* w, const QColor& colour) {
  QPalette p = w->palette();
  // The Disabled group is left alone, so a disabled control keeps the style's greyed text.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::WindowText, colour);
    p.setColor(group, QPalette::ButtonText, colour);
    p.setColor(group, QPalette::Text, colour);
  }
  w->setPalette(p);
}

TRxSpeedButton::TRxSpeedButton(QWidget* parent, const char* name, const QString& caption, const QColor& colour)
    : QToolButton(parent) {
  setObjectName(QString::fromLatin1(name));
  setText(caption);
  setAutoRaise(true);
  // NoFocus leaves the keyboard focus on the page's other controls when the button is clicked.
  setFocusPolicy(Qt::NoFocus);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  SetEnabledTextColour(this, colour);
}

TRxLabel::TRxLabel(QWidget* parent, const char* name, const QString& caption, const QColor& colour)
    : QLabel(caption, parent) {
  setObjectName(QString::fromLatin1(name));
  setAutoFillBackground(false);
  setAttribute(Qt::WA_TranslucentBackground);
  // ButtonText and Text stay black; only WindowText, which a label draws its text with, takes the
  // colour set below, in every colour group.
  SetTextColour(this, Qt::black);
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, colour);
  setPalette(p);
}

void TRxLabel::mousePressEvent(QMouseEvent* event) {
  // The base handler runs first, so MouseDown fires after the label has handled the press.
  QLabel::mousePressEvent(event);
  emit MouseDown();
}

TCaptionlessCheckBox::TCaptionlessCheckBox(QWidget* parent, const char* name) : QCheckBox(parent) {
  setObjectName(QString::fromLatin1(name));
  setAutoFillBackground(false);
  // Matches the 13-pixel square that paintEvent draws.
  resize(13, 13);
}

void TCaptionlessCheckBox::mousePressEvent(QMouseEvent* event) {
  // Emitted before the base press, so a handler sees the state from before the click.
  emit MouseDown();
  QCheckBox::mousePressEvent(event);
}

void TCaptionlessCheckBox::mouseReleaseEvent(QMouseEvent* event) {
  QCheckBox::mouseReleaseEvent(event);
  // The base release toggles the box, so a handler of MouseUp sees the new state and may override
  // it.
  emit MouseUp();
}

void TCaptionlessCheckBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect box(0, 0, 13, 13);
  // The 9x9 inside, from (2,2) to (10,10), is white, or grey when the box is disabled.
  painter.fillRect(box.adjusted(2, 2, -2, -2), isEnabled() ? Qt::white : QColor(192, 192, 192));
  // Two-pixel sunken edge: dark above and left, light below and right.
  painter.setPen(QColor(128, 128, 128));
  painter.drawLine(0, 0, 11, 0);
  painter.drawLine(0, 0, 0, 11);
  painter.setPen(Qt::black);
  painter.drawLine(1, 1, 10, 1);
  painter.drawLine(1, 1, 1, 10);
  painter.setPen(Qt::white);
  painter.drawLine(0, 12, 12, 12);
  painter.drawLine(12, 0, 12, 12);
  painter.setPen(QColor(192, 192, 192));
  painter.drawLine(1, 11, 11, 11);
  painter.drawLine(11, 1, 11, 11);
  if (isChecked()) {
    // The tick: three pixels thick, from (3,5) down to (5,7) and up to (9,3).
    painter.setPen(Qt::black);
    // Three one-pixel strokes, each one pixel lower, make the tick three pixels thick.
    for (int d = 0; d < 3; ++d) {
      painter.drawLine(3, 5 + d, 5, 7 + d);
      painter.drawLine(5, 7 + d, 9, 3 + d);
    }
  }
  if (hasFocus()) {
    QPen dotted(Qt::black, 1, Qt::DotLine);
    painter.setPen(dotted);
    painter.setBrush(Qt::NoBrush);
    // adjusted(0,0,-1,-1) keeps the one-pixel pen on the outermost pixels 0 to 12.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
  }
}

// The whole widget counts as the button, not just the style's indicator area, so a press anywhere
// in the 13x13 square toggles it.
bool TCaptionlessCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

TBevel::TBevel(QWidget* parent, const char* name, bool raised_box) : QFrame(parent) {
  setObjectName(QString::fromLatin1(name));
  setAutoFillBackground(false);
  setLineWidth(1);
  setFrameStyle(raised_box ? (QFrame::Panel | QFrame::Raised) : (QFrame::Box | QFrame::Sunken));
  // Clicks pass through the bevel to the controls beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

TImage::TImage(QWidget* parent, const char* name, const QPixmap& picture) : QLabel(parent) {
  setObjectName(QString::fromLatin1(name));
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setPixmap(picture);
  setAutoFillBackground(false);
}

TDirectoryEdit::TDirectoryEdit(QWidget* parent, const char* name) : QLineEdit(parent) {
  setObjectName(QString::fromLatin1(name));
  // The glyph sits inside the field at its trailing end; triggering it only emits BrowseRequested
  // and opens nothing itself.
  QAction* glyph = addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
  glyph->setObjectName(QStringLiteral("BrowseGlyph"));
  connect(glyph, &QAction::triggered, this, &TDirectoryEdit::BrowseRequested);
}

TPanel::TPanel(QWidget* parent, const char* name, bool lowered) : QFrame(parent) {
  setObjectName(QString::fromLatin1(name));
  setFrameStyle(QFrame::Panel | (lowered ? QFrame::Sunken : QFrame::Raised));
  setLineWidth(1);
}

}  // namespace setup::qt
