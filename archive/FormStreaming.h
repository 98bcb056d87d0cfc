// Creating a component from a stored description, as a form does when it is
// loaded: each stored property is applied by name, in the stored order,
// through the component's own setters (so assigning ArchiveFile detects the
// archive then and there), and Loaded is called at the end.
//
// Values are text: strings as they are, integers in decimal, booleans as
// True/False, enumerations by their value names ("Five", "cptAuto",
// "atZIP"), Passwords as one password per line, MaxDecoderMemory (TUnZIP's)
// in bytes. An event property names a
// handler, which the host's resolver turns into a callable of the event's
// type. A name, value or handler that does not fit throws EFormStreamError,
// naming the property, before any later property is applied.
//
//   orv::LoadStoredProperties(zip,
//       {{"FileSpec", "*.*"}, {"ZipCmntBufSize", "2000"}, {"ProgressNotify", "Five"},
//        {"OnProgress", "UZipProgress"}},
//       [&](const std::string& handler) -> std::optional<orv::EventHandler> {
//         if (handler == "UZipProgress") return orv::TOnProgress(...);
//         return std::nullopt;
//       });
//
// ParseStoredForm reads the same pairs from text, one "Name = Value" a line;
// a value in single quotes is a string ('' stands for one quote), anything
// else is taken as it stands.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "archive/OrvMain.h"

namespace orv {

struct StoredProperty {
  std::string name;
  std::string value;
};

// One handler of any of the component's event types.
using EventHandler = std::variant<TNotifyEvent, TOnBegin, TOnEnd, TOnFileExists, TOnProgress, TOnGetPassword,
                                  TOnError, TOnElapsedTime>;
// Maps a stored handler name to the handler; nullopt when the host has none.
using HandlerResolver = std::function<std::optional<EventHandler>(const std::string& handler_name)>;

class EFormStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Applies `properties` to `component` in order, then calls its Loaded. The
// resolver may be empty when no event property is stored. CpuType needs a
// TUnBase (or derived) component.
void LoadStoredProperties(TZipCommon& component, const std::vector<StoredProperty>& properties,
                          const HandlerResolver& resolver);

// "Name = Value" lines to pairs; blank lines and lines starting with "//"
// are skipped. Throws EFormStreamError for a line without '=' or an
// unterminated quoted string.
std::vector<StoredProperty> ParseStoredForm(std::string_view text);

// Value names of the enumerations, in ordinal order.
std::string_view ArcTypeName(TArcType value);

}  // namespace orv
