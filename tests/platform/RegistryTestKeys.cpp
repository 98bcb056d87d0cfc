// What the registry tests need of the system's registry beyond the platform
// layer, on Windows: whether the product's keys are there, and removing
// them with what they hold (see RegistryTest.cpp). The emulated machine's
// registry goes with each test's root, so there is nothing to do.
#ifdef _WIN32
#include <windows.h>
#endif

bool ProductKeysExist();
void RemoveProductKeys();

namespace {

#ifdef _WIN32
constexpr const char* kProductKey = "Software\\Velmora";
const HKEY kRoots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
#endif

}  // namespace

bool ProductKeysExist() {
#ifdef _WIN32
  for (HKEY root : kRoots) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(root, kProductKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      ::RegCloseKey(key);
      return true;
    }
  }
#endif
  return false;
}

void RemoveProductKeys() {
#ifdef _WIN32
  for (HKEY root : kRoots) ::RegDeleteTreeA(root, kProductKey);
#endif
}
