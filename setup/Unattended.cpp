// The unattended runs and the interactive uninstall's entry; see
// CommandLine.h.
//
// An unattended run drives the same handlers a user's keys would, over a
// view of its own that shows nothing: its controls are plain records, and
// each message box is written to the log and answered at once. The
// uninstall's question is answered Yes (that is what was asked for); every
// other box with the answer that changes nothing (Cancel, No, else its only
// button), so a run never goes further than it would have without the box.
#include <algorithm>
#include <array>

#include "platform/Windows.h"
#include "setup/CommandLine.h"
#include "setup/Copi.h"
#include "setup/Dialogs.h"
#include "setup/Program.h"
#include "setup/RunLog.h"
#include "setup/Unit1.h"

namespace setup {

namespace {

constexpr char kUninstallQuestion[] = "You really want to delete Velmora ?";

class SilentView : public TView {
 public:
  SilentView() {
    for (std::size_t i = 0; i < kControlCount; ++i) {
      const TControlSpec& spec = Spec(static_cast<Control>(i));
      texts_[i] = spec.Caption != nullptr ? spec.Caption : "";
      checks_[i] = spec.Checked;
    }
  }

  void Show(Control) override {}
  void Hide(Control) override {}
  void Place(Control, int, int) override {}
  void Resize(Control, int, int) override {}
  void SetParent(Control, Control) override {}
  void SetEnabled(Control, bool) override {}
  std::string Text(Control id) const override { return texts_[static_cast<std::size_t>(id)]; }
  void SetText(Control id, const std::string& text) override { texts_[static_cast<std::size_t>(id)] = text; }
  bool Checked(Control id) const override { return checks_[static_cast<std::size_t>(id)]; }
  void SetChecked(Control id, bool checked) override { checks_[static_cast<std::size_t>(id)] = checked; }
  void SetPosition(Control, int) override {}
  void SetFocus(Control) override {}
  void SetCaption(const std::string&) override {}
  void Close() override {}
  win::HWND Handle() const override { return nullptr; }
  // No one is there to choose a folder.
  std::optional<std::string> ChooseFolder(const std::string&) override { return std::nullopt; }
  DialogButton MessageBox(const DialogRequest& request) override {
    DialogButton answer = request.buttons.back();
    if (request.text == kUninstallQuestion) {
      answer = DialogButton::Yes;
    } else {
      for (DialogButton safe : {DialogButton::Cancel, DialogButton::No})
        if (std::find(request.buttons.begin(), request.buttons.end(), safe) != request.buttons.end()) answer = safe;
    }
    std::string text = request.text;
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    LogStep("message: " + text);
    ++boxes;
    return answer;
  }
  void ProcessMessages() override {}

  int boxes = 0;

 private:
  std::array<std::string, kControlCount> texts_;
  std::array<bool, kControlCount> checks_{};
};

std::string DefaultLogFile() {
  char buffer[1024] = {};
  const win::DWORD length = win::GetTempPathA(sizeof buffer, buffer);
  if (length == 0 || length >= sizeof buffer) return {};
  return std::string(buffer, length) + "vr_setup.log";
}

// Forms made over a view, destroyed at the end of the scope.
struct Forms {
  explicit Forms(TView& view) { CreateForms(view); }
  ~Forms() { DestroyForms(); }
  Forms(const Forms&) = delete;
  Forms& operator=(const Forms&) = delete;
};

}  // namespace

int RunUnattended(const TCommandLine& cl) {
  const std::string log = !cl.LogFile.empty() ? cl.LogFile : (cl.Silent ? DefaultLogFile() : std::string());
  // A log that cannot be made does not stop the run: the exit status still
  // tells how it went.
  if (!log.empty()) OpenRunLog(log);
  LogStep(cl.Uninstall ? "Velmora Setup: unattended uninstall" : "Velmora Setup: unattended installation");

  SilentView view;
  int status = kExitOk;
  QuietStart = true;
  {
    Forms forms(view);
    if (cl.Uninstall) {
      Guarded(view, [] { Form1->Button7Click(); });
      status = Form1->UninstallStatus();
    } else {
      // Next, the folder, Install; then the scheme page's Next with the
      // scheme it starts with; the finish page launches nothing.
      Guarded(view, [] { Form1->Button1Click(); });
      if (!cl.Folder.empty()) view.SetText(Control::Edit1, cl.Folder);
      LogStep("folder " + view.Text(Control::Edit1));
      const bool ran = Guarded(view, [] { Form1->Button5Click(); });
      if (PageState == 3) {
        if (!Guarded(view, [] { Form1->RxSpeedButton8Click(); })) status = kExitSettings;
      } else {
        status = RunFailure != kExitOk ? RunFailure : kExitFiles;
        if (ran && view.Text(Control::Edit1).empty()) status = kExitFolder;
      }
    }
  }
  QuietStart = false;
  LogStep("exit status " + std::to_string(status));
  CloseRunLog();
  return status;
}

int RunUninstall() {
  if (Form1 == nullptr) return kExitUninstall;
  Guarded(Form1->View(), [] { Form1->Button7Click(); });
  return Form1->UninstallStatus();
}

}  // namespace setup
