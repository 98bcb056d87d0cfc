// Applies stored properties to a component by name. The tables below are
// the stored-form vocabulary: property names and enumeration value names
// are written by hosts and must keep their spelling.
#include "archive/FormStreaming.h"

#include <array>
#include <charconv>

#include "archive/zip/UnZIP.h"

namespace orv {

namespace {

constexpr std::array<std::string_view, 28> kArcTypeNames = {
    "atNA",     "atUnsupported", "atFileOpenErr", "atUnknown", "atARC",    "atArcExe", "atARJ",
    "atArjExe", "atBH",          "atBHExe",       "atCAB",     "atGZip",   "atHA",     "atLHA",
    "atLhaExe", "atLZH",         "atLzhExe",      "atPAK",     "atPakExe", "atRAR",    "atRarExe",
    "atTAR",    "atUUE",         "atZIP",         "atZipExe",  "atZip250", "atZip250Exe", "atZOO"};
constexpr std::array<std::string_view, 5> kProgressNotifyNames = {"Five", "Ten", "Fifteen", "Twenty",
                                                                   "TwentyFive"};
constexpr std::array<std::string_view, 2> kSetDateNames = {"sdOrigDate", "sdSysDate"};
constexpr std::array<std::string_view, 4> kCpuTypeNames = {"cptAuto", "cpt80286", "cpt80386", "cpt80486"};

[[noreturn]] void Fail(const StoredProperty& p, const std::string& why) {
  throw EFormStreamError("Stored property " + p.name + " = '" + p.value + "': " + why);
}

template <typename Enum, std::size_t N>
Enum EnumValue(const StoredProperty& p, const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == p.value) return static_cast<Enum>(i);
  Fail(p, "not a value of the property's type");
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool BoolValue(const StoredProperty& p) {
  if (EqualsNoCase(p.value, "True")) return true;
  if (EqualsNoCase(p.value, "False")) return false;
  Fail(p, "not True or False");
}

std::int32_t IntValue(const StoredProperty& p) {
  std::int32_t v = 0;
  const char* first = p.value.data();
  const char* last = first + p.value.size();
  auto [end, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || end != last || first == last) Fail(p, "not an integer");
  return v;
}

std::uint64_t Uint64Value(const StoredProperty& p) {
  std::uint64_t v = 0;
  const char* first = p.value.data();
  const char* last = first + p.value.size();
  auto [end, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || end != last || first == last) Fail(p, "not a byte count");
  return v;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

template <typename Handler>
void Bind(Handler& slot, const StoredProperty& p, const HandlerResolver& resolver) {
  if (p.value.empty()) {
    slot = nullptr;
    return;
  }
  if (!resolver) Fail(p, "no handler resolver given");
  std::optional<EventHandler> handler = resolver(p.value);
  if (!handler) Fail(p, "the host has no such handler");
  if (!std::holds_alternative<Handler>(*handler)) Fail(p, "the handler has the wrong type for this event");
  slot = std::get<Handler>(*handler);
}

void Apply(TZipCommon& c, const StoredProperty& p, const HandlerResolver& resolver) {
  const std::string& n = p.name;
  if (n == "About") c.SetAbout(p.value);
  else if (n == "ArchiveFile") c.SetArchiveFile(p.value);
  else if (n == "ArcType") c.SetArcType(EnumValue<TArcType>(p, kArcTypeNames));
  else if (n == "ExtractDir") c.SetExtractDir(p.value);
  else if (n == "FileSpec") c.SetFileSpec(p.value);
  else if (n == "ZipCmntBufSize") c.SetZipCmntBufSize(IntValue(p));
  else if (n == "ProgressNotify") c.SetProgressNotify(EnumValue<TProgressNotify>(p, kProgressNotifyNames));
  else if (n == "SetDateTo") c.SetSetDateTo(EnumValue<TSetDate>(p, kSetDateNames));
  else if (n == "UseStoredDirs") c.SetUseStoredDirs(BoolValue(p));
  else if (n == "Passwords") c.SetPasswords(Lines(p.value));
  else if (n == "CpuType") {
    auto* base = dynamic_cast<TUnBase*>(&c);
    if (!base) Fail(p, "the component has no such property");
    base->SetCpuType(EnumValue<TCpuType>(p, kCpuTypeNames));
  }
  else if (n == "MaxDecoderMemory") {
    auto* unzip = dynamic_cast<TUnZIP*>(&c);
    if (!unzip) Fail(p, "the component has no such property");
    unzip->SetMaxDecoderMemory(Uint64Value(p));
  }
  else if (n == "OnElapsedTime") Bind(c.OnElapsedTime, p, resolver);
  else if (n == "OnError") Bind(c.OnError, p, resolver);
  else if (n == "OnActivate") Bind(c.OnActivate, p, resolver);
  else if (n == "OnDeactivate") Bind(c.OnDeactivate, p, resolver);
  else if (n == "OnBegin") Bind(c.OnBegin, p, resolver);
  else if (n == "OnEnd") Bind(c.OnEnd, p, resolver);
  else if (n == "OnFileExists") Bind(c.OnFileExists, p, resolver);
  else if (n == "OnProgress") Bind(c.OnProgress, p, resolver);
  else if (n == "OnGetPassword") Bind(c.OnGetPassword, p, resolver);
  else Fail(p, "the component has no such property");
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

void LoadStoredProperties(TZipCommon& component, const std::vector<StoredProperty>& properties,
                          const HandlerResolver& resolver) {
  for (const StoredProperty& p : properties) Apply(component, p, resolver);
  component.Loaded();
}

std::vector<StoredProperty> ParseStoredForm(std::string_view text) {
  std::vector<StoredProperty> out;
  int line_no = 0;
  while (!text.empty()) {
    ++line_no;
    std::size_t eol = text.find('\n');
    std::string_view line = Trim(text.substr(0, eol));
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (line.empty() || line.starts_with("//")) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
      throw EFormStreamError("Stored form line " + std::to_string(line_no) + ": expected Name = Value");
    StoredProperty p{std::string(Trim(line.substr(0, eq))), {}};
    std::string_view value = Trim(line.substr(eq + 1));
    if (!value.empty() && value.front() == '\'') {
      // A quoted string; a doubled quote inside stands for one quote.
      std::size_t i = 1;
      bool closed = false;
      for (; i < value.size(); ++i) {
        if (value[i] != '\'') {
          p.value += value[i];
        } else if (i + 1 < value.size() && value[i + 1] == '\'') {
          p.value += '\'';
          ++i;
        } else {
          closed = true;
          break;
        }
      }
      if (!closed || i + 1 != value.size())
        throw EFormStreamError("Stored form line " + std::to_string(line_no) + ": bad quoted string");
    } else {
      p.value = std::string(value);
    }
    out.push_back(std::move(p));
  }
  return out;
}

std::string_view ArcTypeName(TArcType value) {
  const auto i = static_cast<std::size_t>(value);
  return i < kArcTypeNames.size() ? kArcTypeNames[i] : std::string_view();
}

}  // namespace orv
