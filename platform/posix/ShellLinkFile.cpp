// The .lnk writer; see ShellLinkFile.h. Structures are written field by field
// in little-endian order, with the sizes and offsets MS-SHLLINK gives.
#include "platform/posix/ShellLinkFile.h"

#include "platform/ComText.h"

namespace win {

namespace {

// ShellLinkHeader.LinkFlags
constexpr std::uint32_t kHasLinkInfo = 1u << 1;
constexpr std::uint32_t kHasWorkingDir = 1u << 4;
constexpr std::uint32_t kHasArguments = 1u << 5;
constexpr std::uint32_t kIsUnicode = 1u << 7;

constexpr std::uint32_t kHeaderSize = 0x4C;
// LinkInfo header with the two Unicode offsets, which makes it 0x24 bytes.
constexpr std::uint32_t kLinkInfoHeaderSize = 0x24;
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 1;
constexpr std::uint32_t kDriveFixed = 3;
constexpr std::uint32_t kVolumeIdHeaderSize = 0x10;
constexpr std::uint32_t kShowNormal = 1;

class Writer {
 public:
  // Room for a whole link up front; also keeps GCC 12 at -O3 from a false
  // out-of-bounds warning on the first appends to an empty vector.
  Writer() { bytes_.reserve(1024); }
  void U16(std::uint16_t v) { bytes_.push_back(v & 0xFF), bytes_.push_back(v >> 8); }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void Time(const FILETIME& t) { U32(t.dwLowDateTime), U32(t.dwHighDateTime); }
  void Bytes(const std::uint8_t* p, std::size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
  void ZeroTerminated(const std::string& s) {
    Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    bytes_.push_back(0);
  }
  void Utf16(const std::u16string& s) {
    for (char16_t c : s) U16(c);
  }
  void PatchU32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::size_t Size() const { return bytes_.size(); }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

void WriteLinkInfo(Writer& out, const ShellLinkFields& fields) {
  const std::size_t start = out.Size();
  auto here = [&] { return static_cast<std::uint32_t>(out.Size() - start); };
  out.U32(0);  // LinkInfoSize, patched below
  out.U32(kLinkInfoHeaderSize);
  out.U32(kVolumeIdAndLocalBasePath);
  out.U32(kLinkInfoHeaderSize);  // VolumeIDOffset: the VolumeID follows the header
  const std::size_t local_base_path_offset = out.Size();
  out.U32(0);
  out.U32(0);  // CommonNetworkRelativeLinkOffset: none
  const std::size_t suffix_offset = out.Size();
  out.U32(0);
  const std::size_t local_base_path_unicode_offset = out.Size();
  out.U32(0);
  const std::size_t suffix_unicode_offset = out.Size();
  out.U32(0);

  // VolumeID: a fixed drive with an empty label right after its header.
  out.U32(kVolumeIdHeaderSize + 1);
  out.U32(kDriveFixed);
  out.U32(fields.drive_serial);
  out.U32(kVolumeIdHeaderSize);
  out.ZeroTerminated("");

  out.PatchU32(local_base_path_offset, here());
  out.ZeroTerminated(fields.target);  // the ANSI code page here is UTF-8
  out.PatchU32(suffix_offset, here());
  out.ZeroTerminated("");
  out.PatchU32(local_base_path_unicode_offset, here());
  out.Utf16(Utf8ToUtf16(fields.target));
  out.U16(0);
  out.PatchU32(suffix_unicode_offset, here());
  out.U16(0);
  out.PatchU32(start, here());
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ShellLinkBytes(const ShellLinkFields& fields) {
  const std::u16string working_directory = Utf8ToUtf16(fields.working_directory);
  const std::u16string arguments = Utf8ToUtf16(fields.arguments);
  if (working_directory.size() > 0xFFFF || arguments.size() > 0xFFFF) return std::nullopt;

  std::uint32_t flags = kIsUnicode;
  if (!fields.target.empty()) flags |= kHasLinkInfo;
  if (!working_directory.empty()) flags |= kHasWorkingDir;
  if (!arguments.empty()) flags |= kHasArguments;

  Writer out;
  // ShellLinkHeader
  out.U32(kHeaderSize);
  static constexpr std::uint8_t kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                  0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  out.Bytes(kLinkClsid, sizeof kLinkClsid);
  out.U32(flags);
  out.U32(fields.target_attributes);
  out.Time(fields.creation_time);
  out.Time(fields.access_time);
  out.Time(fields.write_time);
  out.U32(fields.target_size);
  out.U32(0);  // IconIndex
  out.U32(kShowNormal);
  out.U16(0);  // HotKey
  out.U16(0);  // Reserved1
  out.U32(0);  // Reserved2
  out.U32(0);  // Reserved3

  if (flags & kHasLinkInfo) WriteLinkInfo(out, fields);

  // StringData, in the format's order: working directory, then arguments.
  for (const std::u16string* text : {&working_directory, &arguments}) {
    if (text->empty()) continue;
    out.U16(static_cast<std::uint16_t>(text->size()));
    out.Utf16(*text);
  }
  out.U32(0);  // TerminalBlock: no extra data
  return out.Take();
}

}  // namespace win
