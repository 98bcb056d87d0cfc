// The Qt view of the wizard's main window: a QWidget built from the table
// (Form1Layout.h), one widget per control with the control's name as its
// object name, that does what the logic asks (View.h) and passes the user's
// input on to TForm1. It holds no decisions: which control runs which
// handler is the table's, what a handler or a key does is the logic's.
//
// The key preview is an application-wide event filter: every key press
// meant for this window goes to TForm1::PreviewKey before the focused
// control sees it, and then, unless the rules used it up, to that control.
#pragma once

#include <QWidget>
#include <array>

#include "setup/View.h"

class QEvent;

namespace setup {
class TForm1;
}

namespace setup::qt {

class MainWindow : public QWidget, public TView {
  Q_OBJECT
 public:
  // Builds the window and every control of the table; input reaches no
  // handler until Attach. REQUIRES: a QApplication exists.
  MainWindow();
  ~MainWindow() override;

  // Input goes to `form` from now on (nullptr: to nothing).
  void Attach(TForm1* form) { form_ = form; }

  // The widget of a control; the window itself for Form1.
  QWidget* Widget(Control id) const { return widgets_[static_cast<std::size_t>(id)]; }

  // --- TView ---------------------------------------------------------------------
  void Show(Control id) override;
  void Hide(Control id) override;
  void Place(Control id, int left, int top) override;
  void Resize(Control id, int width, int height) override;
  void SetParent(Control id, Control parent) override;
  void SetEnabled(Control id, bool enabled) override;
  std::string Text(Control id) const override;
  void SetText(Control id, const std::string& text) override;
  bool Checked(Control id) const override;
  void SetChecked(Control id, bool checked) override;
  void SetPosition(Control id, int position) override;
  void SetFocus(Control id) override;
  void SetCaption(const std::string& caption) override;
  void Close() override;
  win::HWND Handle() const override;
  std::optional<std::string> ChooseFolder(const std::string& start) override;
  DialogButton MessageBox(const DialogRequest& request) override;
  void ProcessMessages() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* Build(const TControlSpec& spec);
  void ConnectInput(const TControlSpec& spec);
  // A control of Align Client takes its parent's inside.
  void FillParent(Control id);

  std::array<QWidget*, kControlCount> widgets_{};
  TForm1* form_ = nullptr;
  QEvent* forwarding_ = nullptr;  // the key event the filter is delivering itself
};

}  // namespace setup::qt
