// The COM identity of a shell-link object, the same on both back ends: one
// object that is IUnknown and IShellLinkA itself and hands out its
// IPersistFile (itself, or a part of it that forwards here), with one
// reference count for all of them.
#pragma once

#include <atomic>

#include "platform/Windows.h"

namespace win {

class ShellLinkIdentity {
 public:
  // QueryInterface of `link`, whose IPersistFile is `file`: E_POINTER for no
  // `object`, E_NOINTERFACE (and a null *object) for another interface,
  // otherwise S_OK and one more reference.
  HRESULT Query(IShellLinkA* link, IPersistFile* file, const IID& iid, void** object);

  DWORD AddRef() { return ++references_; }

  // The references left; at 0 the owner deletes itself.
  DWORD Release() { return --references_; }

 private:
  std::atomic<DWORD> references_{1};
};

}  // namespace win
