// The control kinds of the wizard's table (Form1Layout.h) as Qt widgets:
// flat speed buttons, labels and check boxes that report mouse-down and
// mouse-up (the scheme options react to both), bevels, pictures, panels and
// the folder field with its browse glyph.
//
// Every control gets its object name from the caller, so the window names
// its controls as the table does. None of them draws a background of its
// own: the page's picture shows through.
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QToolButton>

namespace setup::qt {

// A flat, transparent button with navy text that never takes the focus;
// "&" in the caption marks its accelerator (Alt + letter). Disabled, it is
// drawn in the style's disabled colours.
class TRxSpeedButton : public QToolButton {
  Q_OBJECT
 public:
  TRxSpeedButton(QWidget* parent, const char* name, const QString& caption, const QColor& colour);
};

// A label without background, in plain text at the top left; emits
// MouseDown on a press of any button.
class TRxLabel : public QLabel {
  Q_OBJECT
 public:
  TRxLabel(QWidget* parent, const char* name, const QString& caption, const QColor& colour);

 signals:
  void MouseDown();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// A 13x13 check box without caption, drawn as the classic sunken square
// (the style's own indicator is larger and would be clipped). MouseDown
// comes before the toolkit sees the press, MouseUp after it has toggled the
// box on release, so a handler of MouseUp has the last word on the state.
class TCaptionlessCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  TCaptionlessCheckBox(QWidget* parent, const char* name);

 signals:
  void MouseDown();
  void MouseUp();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
};

// A bevel: a lowered frame or a raised box, transparent inside and to the
// mouse.
class TBevel : public QFrame {
  Q_OBJECT
 public:
  TBevel(QWidget* parent, const char* name, bool raised_box);
};

// A picture drawn at its natural size from the top-left corner, clipped by
// the control; a mask on the picture leaves its transparent parts out.
class TImage : public QLabel {
  Q_OBJECT
 public:
  TImage(QWidget* parent, const char* name, const QPixmap& picture);
};

// The folder field: a line edit with a folder glyph at its right end that
// asks for a folder (BrowseRequested).
class TDirectoryEdit : public QLineEdit {
  Q_OBJECT
 public:
  TDirectoryEdit(QWidget* parent, const char* name);

 signals:
  void BrowseRequested();
};

// A panel: raised (the welcome page) or lowered (the other pages) 1-pixel
// border.
class TPanel : public QFrame {
  Q_OBJECT
 public:
  TPanel(QWidget* parent, const char* name, bool lowered);
};

// A font of `family` at `pixels` height.
QFont PixelFont(const QString& family, int pixels, bool bold = false, bool italic = false);
// The text colour of an enabled control only: disabled, it keeps the style's
// own disabled colours and so looks like any disabled control.
void SetEnabledTextColour(QWidget* w, const QColor& colour);

}  // namespace setup::qt
