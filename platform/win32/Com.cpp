// COM: the system's apartments and its shell-link object. The layer's
// IShellLinkA and IPersistFile carry only the methods this system calls, so
// the object handed out is a small adapter that holds the system's object and
// forwards to it; one reference count serves both interfaces, as on the
// emulated machine.
#include <string>

#include "platform/ShellLinkIdentity.h"
#include "platform/win32/Api.h"
#include "platform/win32/Utf16.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

namespace win {

namespace {

constexpr HRESULT kNoAggregation = static_cast<HRESULT>(0x80040110);  // CLASS_E_NOAGGREGATION

class ShellLink;

class PersistPart final : public IPersistFile {
 public:
  explicit PersistPart(ShellLink& link) : link_(link) {}
  HRESULT QueryInterface(const IID& iid, void** object) override;
  DWORD AddRef() override;
  DWORD Release() override;
  HRESULT Save(const char16_t* file_name, BOOL remember) override;

 private:
  ShellLink& link_;
};

class ShellLink final : public IShellLinkA {
 public:
  explicit ShellLink(::IShellLinkA* system) : system_(system), persist_(*this) {}

  HRESULT QueryInterface(const IID& iid, void** object) override {
    return identity_.Query(this, &persist_, iid, object);
  }
  DWORD AddRef() override { return identity_.AddRef(); }
  DWORD Release() override {
    const DWORD left = identity_.Release();
    if (left == 0) delete this;
    return left;
  }

  HRESULT SetPath(LPCSTR path) override { return system_->SetPath(path); }
  HRESULT SetArguments(LPCSTR arguments) override { return system_->SetArguments(arguments); }
  HRESULT SetWorkingDirectory(LPCSTR directory) override { return system_->SetWorkingDirectory(directory); }

  HRESULT Save(const char16_t* file_name, BOOL remember) {
    if (file_name == nullptr) return E_INVALIDARG;
    ::IPersistFile* file = nullptr;
    HRESULT result = system_->QueryInterface(::IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (FAILED(result)) return result;
    const std::string name = win32::Narrow(reinterpret_cast<const wchar_t*>(file_name));
    const std::wstring native = win32::Wide(win32::Native(name.c_str()));
    result = file->Save(native.c_str(), remember);
    file->Release();
    return result;
  }

 private:
  ~ShellLink() override { system_->Release(); }

  ::IShellLinkA* system_;
  PersistPart persist_;
  ShellLinkIdentity identity_;
};

HRESULT PersistPart::QueryInterface(const IID& iid, void** object) { return link_.QueryInterface(iid, object); }
DWORD PersistPart::AddRef() { return link_.AddRef(); }
DWORD PersistPart::Release() { return link_.Release(); }
HRESULT PersistPart::Save(const char16_t* file_name, BOOL remember) { return link_.Save(file_name, remember); }

}  // namespace

HRESULT CoInitialize(void* reserved) { return ::CoInitialize(reserved); }

void CoUninitialize() { ::CoUninitialize(); }

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The layer's interfaces are its own: only the shell link has an adapter.
  if (!(clsid == CLSID_ShellLink)) return REGDB_E_CLASSNOTREG;
  if (outer != nullptr) return kNoAggregation;
  ::IShellLinkA* system = nullptr;
  HRESULT result = ::CoCreateInstance(::CLSID_ShellLink, nullptr, context, ::IID_IShellLinkA,
                                      reinterpret_cast<void**>(&system));
  if (FAILED(result)) return result;
  auto* link = new ShellLink(system);
  result = link->QueryInterface(iid, object);
  link->Release();
  return result;
}

}  // namespace win
