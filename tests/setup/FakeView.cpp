// The fake view; see FakeView.h.
#include "tests/setup/FakeView.h"

#include "setup/Unit1.h"

namespace setup::testing {

FakeView::FakeView() {
  for (const TControlSpec& spec : Form1Layout()) {
    At(spec.Id) = State{spec.Parent,  spec.Visible, true,         spec.Left, spec.Top, spec.Width,
                        spec.Height,  spec.Caption, spec.Checked, 0};
  }
  caption_ = Spec(Control::Window).Caption;
  for (const TControlSpec& spec : Form1Layout())
    if (spec.Align == TAlign::Client) FillParent(spec.Id);
}

bool FakeView::Visible(Control id) const {
  for (Control at = id;; at = (*this)[at].parent) {
    if (!(*this)[at].shown) return false;
    if (at == Control::Window) return true;
  }
}

void FakeView::Deliver(Control id, InputEvent event) {
  if (form_ && Visible(id) && Enabled(id)) form_->Input(id, event);
}

void FakeView::Click(Control id) {
  if (!Visible(id) || !Enabled(id)) return;
  Deliver(id, InputEvent::MouseDown);
  if (Spec(id).Kind == ControlKind::CheckBox) At(id).checked = !At(id).checked;
  Deliver(id, InputEvent::MouseUp);
  Deliver(id, InputEvent::Click);
}

void FakeView::ClickBrowseGlyph() { Deliver(Control::Edit1, InputEvent::ButtonClick); }

void FakeView::Key(int virtual_key) {
  if (!form_ || form_->PreviewKey(virtual_key) || !focus_) return;
  State& focused = At(*focus_);
  const ControlKind kind = Spec(*focus_).Kind;
  if (kind == ControlKind::CheckBox && virtual_key == kVkSpace) focused.checked = !focused.checked;
  if (kind == ControlKind::FolderEdit && virtual_key >= 'A' && virtual_key <= 'Z')
    focused.text += static_cast<char>(virtual_key - 'A' + 'a');
}

std::vector<std::string> FakeView::BoxTexts() const {
  std::vector<std::string> texts;
  for (const DialogRequest& box : boxes) texts.push_back(box.text);
  return texts;
}

void FakeView::Place(Control id, int left, int top) {
  At(id).left = left;
  At(id).top = top;
}

void FakeView::Resize(Control id, int width, int height) {
  At(id).width = width;
  At(id).height = height;
  for (const TControlSpec& spec : Form1Layout())
    if (spec.Align == TAlign::Client && (*this)[spec.Id].parent == id) FillParent(spec.Id);
}

void FakeView::SetParent(Control id, Control parent) {
  At(id).parent = parent;
  if (Spec(id).Align == TAlign::Client) FillParent(id);
}

void FakeView::FillParent(Control id) {
  const State& parent = (*this)[(*this)[id].parent];
  State& state = At(id);
  state.left = 1;
  state.top = 1;
  state.width = parent.width - 2;
  state.height = parent.height - 2;
}

void FakeView::SetPosition(Control id, int position) {
  At(id).position = position;
  gauge.emplace_back(position, Visible(id));
}

std::optional<std::string> FakeView::ChooseFolder(const std::string& start) {
  browse_starts.push_back(start);
  return folder_choice;
}

DialogButton FakeView::MessageBox(const DialogRequest& request) {
  boxes.push_back(request);
  if (on_box) on_box(request);
  if (!answers.empty()) {
    const DialogButton answer = answers.front();
    answers.pop_front();
    return answer;
  }
  return request.buttons.front();
}

void FakeView::ProcessMessages() {
  ++pumps;
  // Input posted while this runs waits for the next pump, as messages posted
  // by a handler wait for the next turn of the loop.
  std::deque<std::function<void()>> waiting;
  waiting.swap(queue_);
  for (auto& input : waiting) input();
}

}  // namespace setup::testing
