// The small control kinds the wizard's pages are made of, built on Qt
// widgets: flat speed buttons, labels and check boxes that report mouse-down
// and mouse-up (the scheme options react to both), bevels, pictures and the
// folder field with its browse glyph.
//
// Every control gets its object name from the caller, so a window names its
// controls as the page layout does. None of them draws a background of its
// own: the page's picture shows through.
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QToolButton>

namespace setup {

// A flat, transparent button with navy text that never takes the focus;
// "&" in the caption marks its accelerator (Alt + letter). Disabled, it is
// drawn in the style's disabled colours.
class TRxSpeedButton : public QToolButton {
  Q_OBJECT
 public:
  TRxSpeedButton(QWidget* parent, const char* name, const QString& caption, int width);
};

// A label without background; emits MouseDown on a press of any button.
class TRxLabel : public QLabel {
  Q_OBJECT
 public:
  TRxLabel(QWidget* parent, const char* name, const QString& caption);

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

// A bevel: a lowered frame or a raised box, transparent inside.
class TBevel : public QFrame {
  Q_OBJECT
 public:
  enum class Kind { LoweredFrame, RaisedBox };
  TBevel(QWidget* parent, const char* name, Kind kind);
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

// Navy, the colour of the wizard's captions.
QColor Navy();
// A font of `family` (empty: the window's own) at `pixels` height.
QFont PixelFont(const QString& family, int pixels, bool bold = false, bool italic = false);

}  // namespace setup
