// The unit-wide state of the extraction component, in one place. The
// component family shares these fields across instances on purpose: the
// write sink, the running component and the self-extractor base are read by
// code that has no component at hand (the decoders' output path, the error
// reporter), so only one extraction may run in a process at a time and a
// component must not be re-entered from its own event handlers.
//
// The running CRC-32, the progress callback and the last progress percentage
// of the design's unit-wide list live in the run's ExtractContext
// (archive/zip/ExtractContext.h), which exists once per run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/OrvMain.h"
#include "platform/Windows.h"

namespace orv {

// Where decoded bytes go. Only files exist in this system.
enum class TOutputTarget : std::uint8_t { otNone, otFile };

// The write sink: writes `count` bytes of `buffer` to `file` for
// `component`, sets `count` to the bytes actually written and returns whether
// all of them were. WriteOutput (NamesAndPaths.h) is the one installed.
using TWriteSink = bool (*)(TZipCommon* component, win::HANDLE file, const std::uint8_t* buffer,
                            std::int32_t& count);

struct OrvGlobals {
  // Set to the file target by Activate.
  TOutputTarget OutputTarget = TOutputTarget::otNone;
  // The component whose Activate is running (or ran last). ReportError stays
  // silent while its Cancel is set. Cleared by an empty ArchiveFile and when
  // that component is destroyed.
  TZipCommon* RunningComponent = nullptr;
  // The component whose write sink is in use, and the sink itself; both set
  // by the TUnBase constructor.
  TZipCommon* WriteComponent = nullptr;
  TWriteSink WriteSink = nullptr;
  // 0-based offset of a ZIP archive found through an executable's string
  // resources; the run then treats stored offsets as relative to it. Zeroed
  // when detection examines an executable.
  std::int32_t SfxBaseOffset = 0;
  // Copy of the last SetDateTo read or written on any component; the run
  // decides from it whether files get their stored dates.
  TSetDate SetDateTo = TSetDate::sdOrigDate;
};

// The one instance.
OrvGlobals& Gbls();

// The host's way to let pending GUI messages be processed while the component
// works (after a progress report and whenever Cancel is written). The wizard
// installs its toolkit's pump; a command-line host installs none, and then
// ProcessMessages does nothing. An empty function removes the hook.
void SetProcessMessagesHook(std::function<void()> hook);
void ProcessMessages();

// Caption of the component's message boxes (the drive prompt). Empty means
// the program's file name without its extension.
void SetApplicationTitle(const std::string& title);
std::string ApplicationTitle();

}  // namespace orv
