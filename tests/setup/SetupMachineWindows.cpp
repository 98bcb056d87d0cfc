// What the tests' machine needs of the Windows registry beyond the platform
// layer: removing the key that an installation leaves (see SetupMachine.h).
// On the emulated machine each test has a registry of its own, which goes
// with its root.
#include "tests/setup/SetupMachine.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace setup::testing {

void RemoveVelmoraKey() {
#ifdef _WIN32
  ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Velmora");
#endif
}

}  // namespace setup::testing
