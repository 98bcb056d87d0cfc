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

namespace {

std::string NameOf(Control id) { return Spec(id).Name; }

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

const char* ButtonName(DialogButton button) {
  switch (button) {
    case DialogButton::Yes:
      return "Yes";
    case DialogButton::No:
      return "No";
    case DialogButton::OK:
      return "OK";
    case DialogButton::Cancel:
      return "Cancel";
    case DialogButton::Retry:
      return "Retry";
  }
  return "?";
}

const char* IconName(DialogIcon icon) {
  switch (icon) {
    case DialogIcon::None:
      return "none";
    case DialogIcon::Warning:
      return "Warning";
    case DialogIcon::Error:
      return "Error";
    case DialogIcon::Question:
      return "Question";
    case DialogIcon::Information:
      return "Information";
  }
  return "?";
}

}  // namespace

void FakeView::Show(Control id) {
  Note("Show " + NameOf(id));
  At(id).shown = true;
}

void FakeView::Hide(Control id) {
  Note("Hide " + NameOf(id));
  At(id).shown = false;
}

void FakeView::SetEnabled(Control id, bool enabled) {
  Note((enabled ? "Enable " : "Disable ") + NameOf(id));
  At(id).enabled = enabled;
}

void FakeView::SetText(Control id, const std::string& text) {
  Note("SetText " + NameOf(id) + " " + Quoted(text));
  At(id).text = text;
}

void FakeView::SetChecked(Control id, bool checked) {
  Note("SetChecked " + NameOf(id) + (checked ? " true" : " false"));
  At(id).checked = checked;
}

void FakeView::SetFocus(Control id) {
  Note("SetFocus " + NameOf(id));
  focus_ = id;
}

void FakeView::SetCaption(const std::string& caption) {
  Note("SetCaption " + Quoted(caption));
  caption_ = caption;
}

void FakeView::Close() {
  Note("Close");
  closed_ = true;
}

void FakeView::Place(Control id, int left, int top) {
  Note("Place " + NameOf(id) + " " + std::to_string(left) + " " + std::to_string(top));
  At(id).left = left;
  At(id).top = top;
}

void FakeView::Resize(Control id, int width, int height) {
  Note("Resize " + NameOf(id) + " " + std::to_string(width) + " " + std::to_string(height));
  At(id).width = width;
  At(id).height = height;
  for (const TControlSpec& spec : Form1Layout())
    if (spec.Align == TAlign::Client && (*this)[spec.Id].parent == id) FillParent(spec.Id);
}

void FakeView::SetParent(Control id, Control parent) {
  Note("SetParent " + NameOf(id) + " " + NameOf(parent));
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
  Note("SetPosition " + NameOf(id) + " " + std::to_string(position));
  At(id).position = position;
  gauge.emplace_back(position, Visible(id));
}

std::optional<std::string> FakeView::ChooseFolder(const std::string& start) {
  browse_starts.push_back(start);
  Note("ChooseFolder " + Quoted(start) + " -> " + (folder_choice ? Quoted(*folder_choice) : "Cancel"));
  return folder_choice;
}

DialogButton FakeView::MessageBox(const DialogRequest& request) {
  boxes.push_back(request);
  if (on_box) on_box(request);
  DialogButton answer = request.buttons.front();
  if (!answers.empty()) {
    answer = answers.front();
    answers.pop_front();
  }
  std::string buttons;
  for (DialogButton button : request.buttons) buttons += std::string(buttons.empty() ? "" : ",") + ButtonName(button);
  Note("MessageBox " + Quoted(request.title) + " icon " + IconName(request.icon) + " [" + buttons + "] " +
       Quoted(request.text) + " -> " + ButtonName(answer));
  return answer;
}

void FakeView::ProcessMessages() {
  Note("ProcessMessages");
  ++pumps;
  // Input posted while this runs waits for the next pump, as messages posted
  // by a handler wait for the next turn of the loop.
  std::deque<std::function<void()>> waiting;
  waiting.swap(queue_);
  for (auto& input : waiting) input();
}

}  // namespace setup::testing
