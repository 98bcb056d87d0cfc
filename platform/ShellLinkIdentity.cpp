#include "platform/ShellLinkIdentity.h"

namespace win {

HRESULT ShellLinkIdentity::Query(IShellLinkA* link, IPersistFile* file, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IShellLinkA) {
    *object = link;
  } else if (iid == IID_IPersistFile) {
    *object = file;
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

}  // namespace win
