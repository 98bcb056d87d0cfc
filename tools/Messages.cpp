// The explanations vr_unzip adds to the component's messages; see
// Messages.h. They are written for someone who knows what a ZIP file is but
// not how one is laid out: what went wrong in those terms, and what to try.
#include "tools/Messages.h"

#include "archive/ZipExtraFields.h"
#include "archive/err_msgs.h"

namespace vr_unzip {

std::optional<AesField> FindAesField(std::span<const std::uint8_t> central_extra) {
  // Vendor version (2 bytes), vendor id "AE", key strength (1 byte: 1, 2 or
  // 3 for 128, 192 or 256 bits), then the method of the data inside.
  constexpr std::uint16_t kAesExtraId = 0x9901;
  const auto block = orv::FindExtraBlock(central_extra, kAesExtraId);
  if (!block || block->size() < 7 || (*block)[2] != 'A' || (*block)[3] != 'E') return std::nullopt;
  AesField field;
  const std::uint8_t strength = (*block)[4];
  field.key_bits = strength >= 1 && strength <= 3 ? 64 + 64 * strength : 0;
  field.inner_method = static_cast<std::uint16_t>((*block)[5] | ((*block)[6] << 8));
  return field;
}

std::string MethodTitle(std::uint16_t method, std::span<const std::uint8_t> central_extra) {
  switch (method) {
    case 0: return "stored";
    case 1: return "shrunk";
    case 2: case 3: case 4: case 5: return "reduced (factor " + std::to_string(method - 1) + ")";
    case 6: return "imploded";
    case 7: return "tokenizing";
    case 8: return "deflated";
    case 9: return "Deflate64";
    case 10: return "PKWARE DCL implode";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 18: return "IBM TERSE";
    case 19: return "IBM LZ77";
    // 20 is what Zstandard entries carried before the application note gave
    // it 93; writers of that time still turn up.
    case 20: case 93: return "Zstandard";
    case 95: return "xz";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: {
      const std::optional<AesField> aes = FindAesField(central_extra);
      if (!aes) return "AES encrypted";
      const std::string key = aes->key_bits != 0 ? "AES-" + std::to_string(aes->key_bits) : "AES";
      // An AES field naming AES inside would loop; name its number instead.
      const std::string inside = aes->inner_method == 99 ? "unknown (99)" : MethodTitle(aes->inner_method);
      return key + " encrypted, " + inside + " inside";
    }
    default: return "unknown (" + std::to_string(method) + ")";
  }
}

std::string MethodDescription(std::uint16_t method, std::uint16_t flags, std::span<const std::uint8_t> central_extra) {
  constexpr std::uint16_t kStrongEncryption = 1 << 6;
  if (flags & kStrongEncryption) return "PKWARE strong encryption";
  const std::string number = "method " + std::to_string(method);
  const std::string title = MethodTitle(method, central_extra);
  return title.starts_with("unknown") ? number : title + ", " + number;
}

std::string MeaningOf(int code, bool of_archive, bool walked, bool testing) {
  namespace msg = orv::msg;
  switch (code) {
    case msg::kBadFileHeader:
      if (!of_archive) {
        return "The archive's directory record of this entry is damaged (a size or position it points to is "
               "missing), so the entry cannot be found. Nothing was written for it.";
      }
      if (walked) {
        return "The archive's directory of entries ends before all the entries it announces: the file is cut "
               "short or damaged. The entries before the damage were processed; get a complete copy of the "
               "archive for the rest.";
      }
      return "The directory of entries that a ZIP file keeps at its end is missing: the file is cut short (an "
             "interrupted download or copy?), damaged, or not a ZIP archive. Get a complete copy of it.";
    case msg::kHeaderIdError:
      return "The end of the archive points to a directory of entries that is not there: the file is damaged, "
             "or parts of it were joined in the wrong order. Get a complete copy of it.";
    case msg::kFileFailsCrc:
      if (testing) {
        return "The entry's data do not match the checksum stored with them: the archive is damaged at this "
               "entry, and what it decodes to is not what was packed. A file extracted from it would not be "
               "the file that was packed.";
      }
      return "The entry's data do not match the checksum stored with them: the archive is damaged at this "
             "entry, and what was decoded is not what was packed. A file written from it was kept as decoded; "
             "do not trust it.";
    case msg::kBadBlock:
    case msg::kInvalidCode:
    case msg::kIncompleteCodeSet:
    case msg::kAmbiguousShannonFano:
    case msg::kStackOverflow:
      return "The entry's compressed data are damaged or cut short, so it cannot be decoded whole: the archive "
             "is damaged at this entry.";
    case msg::kInconsistentLocalHeader:
      return "The entry's own header does not agree with the archive's directory, or its data overlap another "
             "entry's (as in archives built to look larger than they are): the archive is damaged or crafted. "
             "Nothing was written for the entry.";
    case msg::kUnsupportedMethod:
      return "vr_unzip reads stored, shrunk, reduced, imploded, deflated, Deflate64, bzip2, LZMA, xz, "
             "Zstandard and PPMd entries, with the traditional ZIP encryption or WinZip AES, but not this one; "
             "another tool may extract it. Nothing was written for it.";
    case msg::kDecoderMemoryLimit:
      return "The entry declares a dictionary or model larger than this run allows (a hostile or damaged archive "
             "can declare any size). If you trust the archive, allow more with --max-memory (e.g. "
             "--max-memory 2G). Nothing was written for it.";
    case msg::kErrorWritingFile:
      return "The file could not be written completely (is the disk full?); what was written of it was kept.";
    case msg::kOutOfMemory:
      return "The system refused the memory that decoding needs; close other programs and try again.";
    default:
      return {};
  }
}

std::string MeaningOfArchiveType(orv::TArcType type, const std::string& archive) {
  using orv::TArcType;
  const char* kind = nullptr;
  bool self_extracting = false;
  switch (type) {
    case TArcType::atArcExe: self_extracting = true; [[fallthrough]];
    case TArcType::atARC: kind = "ARC"; break;
    case TArcType::atArjExe: self_extracting = true; [[fallthrough]];
    case TArcType::atARJ: kind = "ARJ"; break;
    case TArcType::atBHExe: self_extracting = true; [[fallthrough]];
    case TArcType::atBH: kind = "BlakHole"; break;
    case TArcType::atCAB: kind = "Microsoft cabinet (CAB)"; break;
    case TArcType::atGZip: kind = "gzip"; break;
    case TArcType::atHA: kind = "HA"; break;
    case TArcType::atLhaExe: case TArcType::atLzhExe: self_extracting = true; [[fallthrough]];
    case TArcType::atLHA: case TArcType::atLZH: kind = "LHA"; break;
    case TArcType::atPakExe: self_extracting = true; [[fallthrough]];
    case TArcType::atPAK: kind = "PAK"; break;
    case TArcType::atRarExe: self_extracting = true; [[fallthrough]];
    case TArcType::atRAR: kind = "RAR"; break;
    case TArcType::atTAR: kind = "tar"; break;
    case TArcType::atUUE: kind = "uuencoded"; break;
    case TArcType::atZOO: kind = "ZOO"; break;
    case TArcType::atZIP: case TArcType::atZipExe: case TArcType::atZip250: case TArcType::atZip250Exe:
      // A ZIP archive refused as a whole: one part of a split set.
      return archive + " is one part of an archive split over several files (or disks), which vr_unzip does not "
                       "read; join the parts into one archive first (zip -s 0 PART.zip --out WHOLE.zip).";
    default: break;
  }
  if (kind == nullptr) {
    return archive + " is not a ZIP archive: neither its start nor its end holds the marks of one. vr_unzip "
                     "extracts ZIP archives, and self-extracting programs that hold one.";
  }
  return archive + " is " + (self_extracting ? "a self-extracting program" : "an archive") + " of another kind (" +
         kind + "), not a ZIP archive; vr_unzip extracts only ZIP archives, and self-extracting programs that hold "
         "one.";
}

}  // namespace vr_unzip
