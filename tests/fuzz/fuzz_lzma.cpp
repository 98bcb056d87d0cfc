// libFuzzer target for the LZMA decoder (method 14), differential against
// liblzma. The first input byte chooses general purpose bit 1 (the end
// marker) and the next two give the entry's uncompressed size; the rest is
// the entry's data: the 4-byte ZIP header, the properties and the stream.
// Each input is decoded by us twice (in one piece and a byte per read: the
// same errors, reports and output) and by liblzma's raw LZMA1 decoder set
// up alike: with the marker required, or with the size known and a marker
// allowed right after it. Where both finish the outputs must be equal, and
// where one fails so must the other, unless a limit of ours decided.
#include <cstdlib>

#include "tests/fuzz/LzmaFuzzSupport.h"

namespace {

bool Reference(const std::uint8_t* entry, std::size_t size, bool marker, std::uint64_t uncompressed,
               std::vector<std::uint8_t>& out, bool& limited) {
  limited = false;
  if (size < 9 || entry[2] != 5 || entry[3] != 0) return false;
  // liblzma reads LZMA1 properties under the plain LZMA1 id only, and
  // refuses lc + lp above 4, which the format (and we) allow: such inputs
  // are not compared.
  lzma_filter filter{LZMA_FILTER_LZMA1, nullptr};
  if (lzma_properties_decode(&filter, nullptr, entry + 4, 5) != LZMA_OK) {
    limited = entry[4] < 225;
    return false;
  }
  // Plain LZMA1 requires the marker; the extended id reads to a known size.
  if (!marker) filter.id = LZMA_FILTER_LZMA1EXT;
  auto* opt = static_cast<lzma_options_lzma*>(filter.options);
  if (opt->dict_size > fuzzing::kMaxMemory) {
    limited = true;
    free(opt);
    return false;
  }
  if (!marker) {
    lzma_set_ext_size(*opt, uncompressed);
    opt->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  }
  lzma_filter filters[2] = {filter, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  const lzma_ret init = lzma_raw_decoder(&strm, filters);
  free(opt);
  if (init != LZMA_OK) return false;
  const lzma_ret ret = fuzzing::DecodeToEnd(strm, entry + 9, size - 9, out);
  if (ret == LZMA_OK) limited = true;
  return ret == LZMA_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > (1u << 16)) return 0;
  const bool marker = (data[0] & 1) != 0;
  const std::uint16_t flags = marker ? 0x02 : 0;
  const std::int64_t uncompressed = data[1] | data[2] << 8;
  // With the marker the entry's size is left out: a wrong one caps our
  // buffer below what liblzma would allow, which is a difference we choose.
  const std::int64_t entry_size = marker ? 0 : uncompressed;
  const fuzzing::Outcome ours = fuzzing::DecodeEntryTwice(14, flags, entry_size, data + 3, size - 3);
  if (fuzzing::OutsideComparison(ours)) return 0;
  std::vector<std::uint8_t> ref;
  bool limited = false;
  const bool ref_ok = Reference(data + 3, size - 3, marker, static_cast<std::uint64_t>(uncompressed), ref, limited);
  if (limited) return 0;
  if (ours.failed() == ref_ok) std::abort();
  if (ref_ok && ours.output != ref) std::abort();
  return 0;
}
