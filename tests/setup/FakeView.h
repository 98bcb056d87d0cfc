// A view without a toolkit, for the tests of the wizard's logic: every
// control of the table as a plain record of what the logic asked of it, the
// boxes it was asked to show (answered by the test), and input given the way
// a user's input reaches a real view. Built from the same table as the real
// views, so a test sees the window as they would draw it.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "setup/View.h"

namespace setup {
class TForm1;
}

namespace setup::testing {

class FakeView : public TView {
 public:
  // What a control holds; first as the table gives it.
  struct State {
    Control parent;
    bool shown;  // its own visibility
    bool enabled = true;
    int left, top, width, height;
    std::string text;
    bool checked;
    int position = 0;
  };

  FakeView();

  // Input goes to `form` (as the real views' Attach).
  void Attach(TForm1* form) { form_ = form; }

  const State& operator[](Control id) const { return states_[static_cast<std::size_t>(id)]; }
  // Seen: shown, and every parent up to the window shown too.
  bool Visible(Control id) const;
  bool Enabled(Control id) const { return (*this)[id].enabled; }
  std::optional<Control> Focused() const { return focus_; }
  const std::string& Caption() const { return caption_; }
  bool Closed() const { return closed_; }

  // --- A user's input ---------------------------------------------------------------
  // A mouse click on a control that is seen and enabled (else nothing
  // happens): mouse-down; a check box toggles itself; mouse-up; then the
  // click.
  void Click(Control id);
  // The folder field's browse glyph.
  void ClickBrowseGlyph();
  // A key: the key preview first; a key it does not use goes to the focused
  // control as a toolkit would deliver it (the space bar toggles a focused
  // check box; a letter is typed at the end of the focused field).
  void Key(int virtual_key);
  // The user changes a control directly (types into the field, ticks a box
  // with the keyboard).
  void Type(Control id, const std::string& text) { states_[static_cast<std::size_t>(id)].text = text; }
  void Tick(Control id, bool checked) { states_[static_cast<std::size_t>(id)].checked = checked; }
  // Input that waits in the queue until the logic next lets the view handle
  // messages (ProcessMessages, during the extraction).
  void Post(std::function<void()> input) { queue_.push_back(std::move(input)); }

  // --- What the logic asked for -------------------------------------------------------
  std::vector<DialogRequest> boxes;
  // Answers to the next boxes, in order; without one a box is answered with
  // its first button. `on_box` runs first when set.
  std::deque<DialogButton> answers;
  std::function<void(const DialogRequest&)> on_box;
  // Where ChooseFolder was opened, and what it answers (nullopt: Cancel).
  std::vector<std::string> browse_starts;
  std::optional<std::string> folder_choice;
  // Every gauge position set, with whether the gauge was seen then.
  std::vector<std::pair<int, bool>> gauge;
  // How often the logic let the view handle messages.
  int pumps = 0;

  std::vector<std::string> BoxTexts() const;
  // When set, every call of the logic that changes the view or asks the user
  // (not the reads of a text or a check mark) appends one line here, in the
  // order made, for the wizard's traces.
  std::vector<std::string>* calls = nullptr;

  // --- TView ---------------------------------------------------------------------
  void Show(Control id) override;
  void Hide(Control id) override;
  void Place(Control id, int left, int top) override;
  void Resize(Control id, int width, int height) override;
  void SetParent(Control id, Control parent) override;
  void SetEnabled(Control id, bool enabled) override;
  std::string Text(Control id) const override { return (*this)[id].text; }
  void SetText(Control id, const std::string& text) override;
  bool Checked(Control id) const override { return (*this)[id].checked; }
  void SetChecked(Control id, bool checked) override;
  void SetPosition(Control id, int position) override;
  void SetFocus(Control id) override;
  void SetCaption(const std::string& caption) override;
  void Close() override;
  win::HWND Handle() const override { return nullptr; }
  std::optional<std::string> ChooseFolder(const std::string& start) override;
  DialogButton MessageBox(const DialogRequest& request) override;
  void ProcessMessages() override;

 private:
  State& At(Control id) { return states_[static_cast<std::size_t>(id)]; }
  void Note(const std::string& line) {
    if (calls != nullptr) calls->push_back(line);
  }
  void Deliver(Control id, InputEvent event);
  // A control of Align Client takes its parent's inside (1-pixel edge).
  void FillParent(Control id);

  std::array<State, kControlCount> states_;
  TForm1* form_ = nullptr;
  std::optional<Control> focus_;
  std::string caption_;
  bool closed_ = false;
  std::deque<std::function<void()>> queue_;
};

}  // namespace setup::testing
