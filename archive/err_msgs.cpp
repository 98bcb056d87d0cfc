// The component's error reporting. Texts come from the program's string
// table, where the message catalogue (resources/messages.txt) registers them
// before main runs.
#include "archive/err_msgs.h"

#include "archive/NamesAndPaths.h"
#include "archive/OrvGbls.h"
#include "archive/OrvMain.h"
#include "platform/Windows.h"

namespace orv {

std::string MessageText(int number) {
  char buffer[1024];
  int n = win::LoadStringA(nullptr, static_cast<win::UINT>(number), buffer, static_cast<int>(sizeof buffer));
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

E_RAISE::E_RAISE(int number) : std::runtime_error(MessageText(number)), number_(number) {}

void RaiseError(TZipCommon* component, const std::string& FN, int number, const std::string& MsgEx) {
  if (component && component->OnError) component->OnError(component, FN, MsgEx, "0", number);
  throw E_RAISE(number);
}

void ReportError(TZipCommon* component, const std::string& FN, int number) {
  TZipCommon* running = Gbls().RunningComponent;
  if (running && running->Cancel()) return;
  if (component && component->OnError) component->OnError(component, ExtractFileName(FN), "", "0", number);
}

}  // namespace orv
