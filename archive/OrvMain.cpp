// The component classes: construction defaults, property setters with their
// side effects, the stopwatch, the attribute set, DosDateToDateTime and
// Activate. Detection and the output-name rule, which some setters start,
// are in their own files.
#include "archive/OrvMain.h"

#include "archive/NamesAndPaths.h"
#include "archive/OrvGbls.h"

namespace orv {

// ---------------------------------------------------------------------------
// TkelTimer
// ---------------------------------------------------------------------------

void TkelTimer::Start() {
  Elapsed = 0;
  StartTicks = win::GetTickCount();
}

void TkelTimer::Stop() {
  StopTicks = win::GetTickCount();
  // Unsigned subtraction keeps the interval right across the 49-day wrap of
  // the tick counter.
  Elapsed = static_cast<float>(static_cast<std::uint32_t>(StopTicks - StartTicks) * 0.001);
}

// ---------------------------------------------------------------------------
// TkelFileAttr
// ---------------------------------------------------------------------------

namespace {
constexpr std::int32_t kAttrReadOnly = 1;
constexpr std::int32_t kAttrHidden = 2;
constexpr std::int32_t kAttrSysFile = 4;
constexpr std::int32_t kAttrVolumeID = 8;
constexpr std::int32_t kAttrDirectory = 16;
constexpr std::int32_t kAttrArchive = 32;
}  // namespace

TkelFileAttr::TkelFileAttr() { LoadFromMask(kAttrArchive | kAttrReadOnly); }

void TkelFileAttr::SetBit(std::int32_t bit, bool on) {
  // Add or subtract only on a change, so the mask never carries or borrows
  // into a neighbouring bit.
  if (on && !(attributes_ & bit)) attributes_ += bit;
  if (!on && (attributes_ & bit)) attributes_ -= bit;
}

void TkelFileAttr::SetftArchive(bool v) {
  archive_ = v;
  SetBit(kAttrArchive, v);
}
void TkelFileAttr::SetftHidden(bool v) {
  hidden_ = v;
  SetBit(kAttrHidden, v);
}
void TkelFileAttr::SetftReadOnly(bool v) {
  read_only_ = v;
  SetBit(kAttrReadOnly, v);
}
void TkelFileAttr::SetftSysFile(bool v) {
  sys_file_ = v;
  SetBit(kAttrSysFile, v);
}
void TkelFileAttr::SetftVolumeID(bool v) {
  volume_id_ = v;
  SetBit(kAttrVolumeID, v);
}
void TkelFileAttr::SetftDirectory(bool v) { directory_ = v; }

void TkelFileAttr::LoadFromMask(std::int32_t mask) {
  archive_ = mask & kAttrArchive;
  hidden_ = mask & kAttrHidden;
  read_only_ = mask & kAttrReadOnly;
  sys_file_ = mask & kAttrSysFile;
  volume_id_ = mask & kAttrVolumeID;
  directory_ = mask & kAttrDirectory;
  attributes_ = mask;
}

void TkelFileAttr::Assign(const TkelFileAttr& other) {
  // Through the setters, so the mask follows the copied flags.
  SetftArchive(other.archive_);
  SetftHidden(other.hidden_);
  SetftReadOnly(other.read_only_);
  SetftSysFile(other.sys_file_);
  SetftVolumeID(other.volume_id_);
  SetftDirectory(other.directory_);
}

// ---------------------------------------------------------------------------
// TOrvMain
// ---------------------------------------------------------------------------

TOrvMain::TOrvMain() = default;

TOrvMain::~TOrvMain() {
  if (ArchiveHandle != win::INVALID_HANDLE_VALUE) win::CloseHandle(ArchiveHandle);
  if (OutputHandle != win::INVALID_HANDLE_VALUE) win::CloseHandle(OutputHandle);
}

void TOrvMain::SetCancel(bool value) {
  cancel_ = value;
  ProcessMessages();
}

// ---------------------------------------------------------------------------
// TZipCommon
// ---------------------------------------------------------------------------

TZipCommon::TZipCommon() = default;

TZipCommon::~TZipCommon() {
  // The unit-wide pointers must not outlive the component they name.
  OrvGlobals& g = Gbls();
  if (g.RunningComponent == this) g.RunningComponent = nullptr;
  if (g.WriteComponent == this) g.WriteComponent = nullptr;
}

std::string TZipCommon::About() const { return "Velmora ZIP extraction component"; }

void TZipCommon::SetArchiveFile(const std::string& value) {
  if (value.empty()) {
    archive_file_.clear();
    Gbls().RunningComponent = nullptr;
    arc_type_ = TArcType::atNA;
    return;
  }
  DirStart = 1;
  RecNum = 0;
  archive_file_ = SlashToBackslash(value);
  SetArcType(arc_type_);
}

void TZipCommon::SetArcType(TArcType) { DetectArcType(); }

void TZipCommon::SetExtractDir(const std::string& value) {
  if (!value.empty())
    extract_dir_ = AddBackslash(SlashToBackslash(value));
  else
    extract_dir_ = ExtractFilePath(archive_file_);
}

void TZipCommon::SetFileSpec(const std::string& value) {
  file_spec_ = value.empty() ? std::string("*.*") : SlashToBackslash(value);
}

void TZipCommon::SetZipCmntBufSize(std::int32_t value) {
  if (value > 32767) value = 32767;
  if (value < 2000) value = 2000;
  zip_cmnt_buf_size_ = value;
}

TSetDate TZipCommon::SetDateTo() {
  Gbls().SetDateTo = set_date_to_;
  return set_date_to_;
}

void TZipCommon::SetSetDateTo(TSetDate value) {
  set_date_to_ = value;
  Gbls().SetDateTo = value;
}

namespace {

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

constexpr TDateTime kDosEpoch = 29221.0;  // 1980-01-01 00:00 in days since 1899-12-30

}  // namespace

TDateTime TZipCommon::DosDateToDateTime(std::int32_t dos_date_time) {
  const auto v = static_cast<std::uint32_t>(dos_date_time);
  const int year = 1980 + static_cast<int>(v >> 25);
  const int month = static_cast<int>((v >> 21) & 0x0F);
  const int day = static_cast<int>((v >> 16) & 0x1F);
  const int hour = static_cast<int>((v >> 11) & 0x1F);
  const int minute = static_cast<int>((v >> 5) & 0x3F);
  const int second = static_cast<int>(v & 0x1F) * 2;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59)
    return kDosEpoch;
  int days = 0;
  for (int y = 1980; y < year; ++y) days += IsLeapYear(y) ? 366 : 365;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  days += day - 1;
  return kDosEpoch + days + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// ---------------------------------------------------------------------------
// TUnBase
// ---------------------------------------------------------------------------

TUnBase::TUnBase() {
  progress_notify_ = TProgressNotify::Ten;
  file_spec_ = "*.*";
  SetSetDateTo(TSetDate::sdOrigDate);
  Gbls().WriteComponent = this;
  Gbls().WriteSink = &WriteOutput;
}

TUnBase::~TUnBase() = default;

void TUnBase::Loaded() {
  if (file_spec_.empty()) file_spec_ = "*.*";
}

void TUnBase::Activate() {
  try {
    Gbls().OutputTarget = TOutputTarget::otFile;
    if (cpu_type_ == TCpuType::cpt80486) cpu_type_ = TCpuType::cptAuto;
    Gbls().RunningComponent = this;
    RunExtraction();
  } catch (...) {
    // The run absorbs its own failures; whatever still escapes (a handler's
    // exception, out of memory) must not reach the host either.
  }
}

}  // namespace orv
