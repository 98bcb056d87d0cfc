// CoCreateInstance for the one COM class this system uses, the shell link.
// Any other class is "not registered", as on a machine without it.
#include "platform/posix/ShellLink.h"
#include "platform/Windows.h"

namespace win {

namespace {
constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003);           // E_POINTER
constexpr HRESULT kNoAggregation = static_cast<HRESULT>(0x80040110);     // CLASS_E_NOAGGREGATION
}  // namespace

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD, const IID& iid, void** object) {
  if (object == nullptr) return kPointer;
  *object = nullptr;
  if (!(clsid == CLSID_ShellLink)) return REGDB_E_CLASSNOTREG;
  if (outer != nullptr) return kNoAggregation;
  IUnknown* link = CreateShellLink();
  HRESULT result = link->QueryInterface(iid, object);
  link->Release();  // the caller's interface, if any, holds the object now
  return result;
}

}  // namespace win
