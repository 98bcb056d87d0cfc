// The unattended runs and the interactive uninstall's entry; see
// CommandLine.h. Not yet written: both do nothing and report success, so
// the programs can be wired to them.
#include "setup/CommandLine.h"

namespace setup {

int RunUnattended(const TCommandLine&) { return kExitOk; }

int RunUninstall() { return kExitOk; }

}  // namespace setup
