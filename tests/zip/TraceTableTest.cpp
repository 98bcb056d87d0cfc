// The whole observable behaviour of an extraction run, kept as text beside
// the test: for each small archive built here byte by byte, every event the
// host hears with its arguments, then the tree the run wrote (sizes,
// attributes, dates, CRC-32s). The runs are compared with
// tests/zip/traces/NAME.trace, so a change of behaviour, meant or not, is a
// change of one of those files that a reviewer reads in the diff.
//
// The traces read the same on Linux and under Wine (tests/support/Traces.h
// says how): the events carry message numbers and the component's own
// MsgEx, never a system's error text, and OnElapsedTime is traced without
// its time. VR_UPDATE_TRACES=1 rewrites the files instead of comparing them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/OrvGbls.h"
#include "archive/zip/UnZIP.h"
#include "platform/Windows.h"
#include "tests/support/TempMachineRoot.h"
#include "tests/support/Traces.h"
#include "tests/support/ZipBuilder.h"
#include "tests/support/ZlibDeflate.h"
#include "tests/support/legacy_encoders/ImplodeEncoder.h"
#include "tests/support/legacy_encoders/ReduceEncoder.h"
#include "tests/support/legacy_encoders/SampleData.h"
#include "tests/support/legacy_encoders/ShrinkEncoder.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
namespace traces = testing::traces;
using testing::Bytes;
using testing::BytesOf;
using testing::Crc32Of;
using testing::ExtraBlock;
using testing::Put32;
using testing::ZipBuilder;
using testing::ZipEntry;

// ===========================================================================
// Archive makers
// ===========================================================================

Bytes Text(std::size_t size, std::uint32_t seed = 1) { return testing::legacy::SampleText(size, seed); }

// An entry whose data is `packed`, the output of `method` for `plain`.
ZipEntry Packed(std::string name, std::uint16_t method, const Bytes& plain, Bytes packed) {
  return ZipEntry(std::move(name), std::move(packed))
      .WithMethod(method)
      .WithCrc(Crc32Of(plain))
      .WithUncompressedSize(static_cast<std::uint32_t>(plain.size()));
}
ZipEntry Deflated(std::string name, const Bytes& plain) {
  return Packed(std::move(name), 8, plain, testing::RawDeflate(plain));
}
ZipEntry Shrunk(std::string name, const Bytes& plain) {
  return Packed(std::move(name), 1, plain, testing::legacy::ShrinkEncoder().Encode(plain));
}
ZipEntry Reduced(std::string name, int factor, const Bytes& plain) {
  return Packed(std::move(name), static_cast<std::uint16_t>(1 + factor), plain,
                testing::legacy::ReduceEncoder(factor).Encode(plain));
}
ZipEntry Imploded(std::string name, testing::legacy::ImplodeOptions options, const Bytes& plain) {
  return Packed(std::move(name), 6, plain, testing::legacy::ImplodeEncoder(options).Encode(plain))
      .WithFlags(options.Flags());
}
ZipEntry Dated(ZipEntry e, std::uint16_t dos_date, std::uint16_t dos_time) {
  e.mod_date = dos_date;
  e.mod_time = dos_time;
  return e;
}
// Made on Unix (host 3) with these external attributes.
ZipEntry FromUnix(ZipEntry e, std::uint32_t attributes) {
  return e.WithVersionMadeBy(0x0314).WithAttributes(attributes);
}

// A Unicode Path extra field: version, the CRC-32 of `for_stored`, the name.
Bytes UnicodePath(std::uint8_t version, const std::string& for_stored, const std::string& utf8,
                  std::uint32_t crc_delta = 0) {
  Bytes data = {version};
  Put32(data, Crc32Of(BytesOf(for_stored)) + crc_delta);
  data.insert(data.end(), utf8.begin(), utf8.end());
  return ExtraBlock(0x7075, data);
}

// Where the `nth` (0 the first) occurrence of `what` starts in `bytes`.
std::size_t Find(const Bytes& bytes, const Bytes& what, int nth = 0) {
  auto at = bytes.begin();
  for (int i = 0; i <= nth; ++i) {
    if (i > 0) ++at;
    at = std::search(at, bytes.end(), what.begin(), what.end());
  }
  return static_cast<std::size_t>(at - bytes.begin());
}
const Bytes kCentralSignature = {'P', 'K', 1, 2};
const Bytes kLocatorSignature = {'P', 'K', 6, 7};

Bytes WithByte(Bytes b, std::size_t at, std::uint8_t value) {
  b.at(at) = value;
  return b;
}

// The three stored entries of ten bytes each, offsets 0, 46 and 92.
ZipBuilder ThreeTens() {
  return ZipBuilder().Add({"e1.txt", "AAAAAAAAAA"}).Add({"e2.txt", "BBBBBBBBBB"}).Add({"e3.txt", "CCCCCCCCCC"});
}

// The entry of a public test archive of another reader: a stored name of 16
// control bytes, the first 0, and four Unicode Path fields of which only the
// last is usable.
Bytes SevenRooms() {
  std::string stored(16, '\0');
  for (int i = 1; i < 16; ++i) stored[static_cast<std::size_t>(i)] = static_cast<char>(i);
  const std::string rooms = "\xE4\xB8\x83\xE4\xB8\xAA\xE6\x88\xBF\xE9\x97\xB4.txt";  // 七个房间.txt
  Bytes extra = UnicodePath(1, stored, "");
  for (const Bytes& field : {UnicodePath(2, stored, "wrong version.txt"), UnicodePath(1, stored, "wrong crc.txt", 1),
                             UnicodePath(1, stored, rooms)})
    extra.insert(extra.end(), field.begin(), field.end());
  return ZipBuilder().Add(ZipEntry(stored, "seven rooms\n").WithCentralExtra(extra)).Build();
}

// ===========================================================================
// The table
// ===========================================================================

// A file the target folder holds before the run.
struct Existing {
  const char* name;  // below C:\out, '\' separated
  const char* text;
  win::DWORD attributes = 0;  // 0 leaves them as made
};

struct Case {
  const char* name;  // of the trace file
  const char* what;  // its first line
  std::function<Bytes()> archive;
  // The host's side of the run.
  std::vector<Existing> existing = {};
  std::vector<std::string> passwords = {};        // the Passwords property
  std::deque<std::string> password_answers = {};  // OnGetPassword's, in turn; then TryAgain False
  bool ask_passwords = true;                      // OnGetPassword assigned
  std::deque<bool> exists_answers = {};           // OnFileExists's Accept, in turn; then True
  bool ask_exists = true;                         // OnFileExists assigned
  std::vector<std::string> decline = {};          // FNs (below C:\out) that OnBegin declines
  std::string cancel_at = {};                     // Cancel is set in the event whose trace line starts so
  std::string file_spec = {};                     // FileSpec; empty keeps "*.*"
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // --- Methods --------------------------------------------------------------
      {.name = "stored",
       .what = "stored: a small entry, an empty one, 100000 bytes whose 32 KB blocks meet no progress step but 100%",
       .archive =
           [] {
             return ZipBuilder().Add({"a.txt", "alpha"}).Add({"empty.txt", ""}).Add({"big.bin", Text(100000)}).Build();
           }},
      {.name = "shrunk",
       .what = "method 1: shrunk text",
       .archive = [] { return ZipBuilder().Add(Shrunk("shrunk.txt", Text(5000))).Build(); }},
      {.name = "reduced-1",
       .what = "method 2: reduced with factor 1",
       .archive = [] { return ZipBuilder().Add(Reduced("r1.txt", 1, Text(4000, 11))).Build(); }},
      {.name = "reduced-2",
       .what = "method 3: reduced with factor 2",
       .archive = [] { return ZipBuilder().Add(Reduced("r2.txt", 2, Text(4000, 12))).Build(); }},
      {.name = "reduced-3",
       .what = "method 4: reduced with factor 3",
       .archive = [] { return ZipBuilder().Add(Reduced("r3.txt", 3, Text(4000, 13))).Build(); }},
      {.name = "reduced-4",
       .what = "method 5: reduced with factor 4",
       .archive = [] { return ZipBuilder().Add(Reduced("r4.txt", 4, testing::legacy::SampleMixed(4000))).Build(); }},
      {.name = "imploded",
       .what = "method 6: 4 KB dictionary with two trees, 8 KB with three",
       .archive =
           [] {
             return ZipBuilder()
                 .Add(Imploded("small-two.txt", {}, Text(6000, 21)))
                 .Add(Imploded("big-three.txt", {.big_dictionary = true, .three_trees = true}, Text(12000, 22)))
                 .Build();
           }},
      {.name = "deflated",
       .what = "method 8: deflated text and noise",
       .archive =
           [] {
             return ZipBuilder()
                 .Add(Deflated("text.txt", Text(20000, 31)))
                 .Add(Deflated("noise.bin", testing::legacy::SampleNoise(3000)))
                 .Build();
           }},
      {.name = "deflated-damaged",
       .what = "a deflated entry cut to half its data, then a good one",
       .archive =
           [] {
             const Bytes plain = Text(100000, 32);
             Bytes packed = testing::RawDeflate(plain);
             packed.resize(packed.size() / 2);
             return ZipBuilder().Add(Packed("cut.txt", 8, plain, packed)).Add({"after.txt", "after"}).Build();
           }},
      {.name = "crc-wrong",
       .what = "a stored entry whose CRC-32 is wrong, then a good one",
       .archive =
           [] {
             return ZipBuilder().Add(ZipEntry("bad.txt", "data").WithCrc(0x12345678)).Add({"good.txt", "fine"}).Build();
           }},
      {.name = "method-unknown",
       .what = "methods 7 (tokenized) and 97 (WavPack), an empty entry of method 99, then a stored one",
       .archive =
           [] {
             return ZipBuilder()
                 .Add(ZipEntry("tokenized.bin", "xyz").WithMethod(7).WithCrc(0x11111111).WithUncompressedSize(9))
                 .Add(ZipEntry("wavpack.bin", "wvpk\x55\x55").WithMethod(97).WithCrc(0x22222222).WithUncompressedSize(40))
                 .Add(ZipEntry("empty.bin").WithMethod(99))
                 .Add({"stored.txt", "stored"})
                 .Build();
           }},

      // --- Encryption -------------------------------------------------------------
      {.name = "crypt-password-list",
       .what = "encrypted stored and deflated entries; the right password is in Passwords",
       .archive =
           [] {
             return ZipBuilder()
                 .Add(ZipEntry("s.txt", "secret stored").WithKey("secret"))
                 .Add(Deflated("d.txt", Text(3000, 41)).WithKey("secret"))
                 .Build();
           },
       .passwords = {"secret"}},
      {.name = "crypt-asked",
       .what = "an encrypted entry; OnGetPassword gives the right password, which opens the next entry too",
       .archive =
           [] {
             return ZipBuilder()
                 .Add(ZipEntry("one.txt", "first secret").WithKey("secret"))
                 .Add(ZipEntry("two.txt", "second secret").WithKey("secret"))
                 .Build();
           },
       .password_answers = {"secret"}},
      {.name = "crypt-wrong-then-right",
       .what = "OnGetPassword gives a wrong password, then the right one",
       .archive = [] { return ZipBuilder().Add(ZipEntry("s.txt", "secret stored").WithKey("secret")).Build(); },
       .password_answers = {"guess", "secret"}},
      {.name = "crypt-wrong",
       .what = "OnGetPassword gives three wrong passwords: the run ends after that entry",
       .archive =
           [] {
             return ZipBuilder()
                 .Add({"before.txt", "plain"})
                 .Add(ZipEntry("s.txt", "secret stored").WithKey("secret"))
                 .Add({"after.txt", "never reached"})
                 .Build();
           },
       .password_answers = {"one", "two", "three"}},
      {.name = "crypt-no-handler",
       .what = "no OnGetPassword and a wrong password in Passwords: the entry is passed over",
       .archive =
           [] {
             return ZipBuilder()
                 .Add(ZipEntry("s.txt", "secret stored").WithKey("secret"))
                 .Add({"after.txt", "plain"})
                 .Build();
           },
       .passwords = {"wrong"},
       .ask_passwords = false},
      {.name = "crypt-descriptor",
       .what = "an encrypted deflated entry with a data descriptor (check byte from the time)",
       .archive =
           [] {
             return ZipBuilder().Add(Deflated("d.txt", Text(2000, 42)).WithKey("secret").WithDescriptor()).Build();
           },
       .passwords = {"wrong", "secret"}},

      // --- Existing files, declined entries, FileSpec -----------------------------------
      {.name = "exists-accept",
       .what = "a.txt exists; OnFileExists accepts",
       .archive =
           [] {
             return ZipBuilder().Add({"a.txt", "new a"}).Add({"b.txt", "new b"}).Build();
           },
       .existing = {{"a.txt", "old a"}}},
      {.name = "exists-decline",
       .what = "a.txt and b.txt exist; OnFileExists declines a.txt and accepts b.txt",
       .archive =
           [] {
             return ZipBuilder().Add({"a.txt", "new a"}).Add({"b.txt", "new b"}).Add({"c.txt", "new c"}).Build();
           },
       .existing = {{"a.txt", "old a"}, {"b.txt", "old b"}},
       .exists_answers = {false, true}},
      {.name = "exists-no-handler",
       .what = "a.txt exists and no OnFileExists: it is replaced",
       .archive =
           [] {
             return ZipBuilder().Add({"a.txt", "new a"}).Build();
           },
       .existing = {{"a.txt", "old a, longer"}},
       .ask_exists = false},
      {.name = "exists-read-only",
       .what = "a read-only a.txt exists: it is replaced and gets the archive's attributes",
       .archive = [] { return ZipBuilder().Add(ZipEntry("a.txt", "new a").WithAttributes(0x20)).Build(); },
       .existing = {{"a.txt", "old a", win::FILE_ATTRIBUTE_READONLY}}},
      {.name = "begin-decline",
       .what = "OnBegin declines a.txt: the next entry is offered with RecNum 1",
       .archive =
           [] {
             return ZipBuilder().Add({"a.txt", "1"}).Add({"b.txt", "2"}).Add({"c.txt", "3"}).Build();
           },
       .decline = {"a.txt"}},
      {.name = "file-spec-wildcards",
       .what = "FileSpec *.txt selects in every folder",
       .archive =
           [] {
             return ZipBuilder()
                 .Add({"a.txt", "1"})
                 .Add({"b.bin", "2"})
                 .Add({"sub/c.txt", "3"})
                 .Add({"sub/d.TXT", "4"})
                 .Build();
           },
       .file_spec = "*.txt"},
      {.name = "file-spec-one-name",
       .what = "FileSpec without wildcards: the walk ends at the first entry it names",
       .archive =
           [] {
             return ZipBuilder().Add({"x.txt", "first"}).Add({"X.TXT", "second"}).Add({"y.txt", "other"}).Build();
           },
       .file_spec = "x.Txt"},

      // --- Cancel -----------------------------------------------------------------
      {.name = "cancel-at-begin",
       .what = "Cancel set in OnBegin of the second entry",
       .archive =
           [] {
             return ZipBuilder().Add({"a.txt", "1"}).Add({"b.txt", "2"}).Add({"c.txt", "3"}).Build();
           },
       .cancel_at = "Begin C:\\out\\b.txt 2"},
      {.name = "cancel-at-progress-stored",
       .what = "Cancel set at 30% of a stored entry of ten 32 KB blocks",
       .archive =
           [] {
             return ZipBuilder().Add({"big.bin", Text(327680)}).Add({"after.txt", "after"}).Build();
           },
       .cancel_at = "Progress C:\\out\\big.bin 30"},
      {.name = "cancel-at-progress-deflated",
       .what = "Cancel set at 30% of a deflated entry",
       .archive =
           [] {
             return ZipBuilder().Add(Deflated("big.txt", Text(20000, 51))).Add({"after.txt", "after"}).Build();
           },
       .cancel_at = "Progress C:\\out\\big.txt 30"},
      {.name = "cancel-at-exists",
       .what = "Cancel set in OnFileExists, which accepts",
       .archive =
           [] {
             return ZipBuilder().Add({"a.txt", "new a"}).Add({"b.txt", "new b"}).Build();
           },
       .existing = {{"a.txt", "old a"}},
       .cancel_at = "FileExists C:\\out\\a.txt"},
      {.name = "cancel-at-end",
       .what = "Cancel set in OnEnd of the first entry",
       .archive =
           [] {
             return ZipBuilder().Add({"a.txt", "1"}).Add({"b.txt", "2"}).Build();
           },
       .cancel_at = "End C:\\out\\a.txt pass"},
      {.name = "cancel-at-password",
       .what = "Cancel set in OnGetPassword, which gives the right password",
       .archive =
           [] {
             return ZipBuilder()
                 .Add(ZipEntry("s.txt", "secret stored").WithKey("secret"))
                 .Add({"after.txt", "after"})
                 .Build();
           },
       .password_answers = {"secret"},
       .cancel_at = "GetPassword C:\\out\\s.txt"},

      // --- The central directory and its end records ----------------------------------
      {.name = "empty",
       .what = "an empty archive: its end record alone",
       .archive = [] { return ZipBuilder().Build(); }},
      {.name = "not-a-zip",
       .what = "a text file",
       .archive = [] { return BytesOf("This is not an archive, only some text.\n"); }},
      {.name = "cut-file",
       .what = "an archive cut in its second entry's data: no end record",
       .archive =
           [] {
             Bytes b = ZipBuilder().Add({"a.txt", "alpha"}).Add({"b.bin", Text(300)}).Build();
             b.resize(120);
             return b;
           }},
      {.name = "cut-directory",
       .what = "the second central header's signature broken: the directory ends before its count",
       .archive =
           [] {
             const Bytes b = ZipBuilder().Add({"a.txt", "1"}).Add({"b.txt", "2"}).Add({"c.txt", "3"}).Build();
             return WithByte(b, Find(b, kCentralSignature, 1), 'X');
           }},
      {.name = "dir-offset-low",
       .what = "e1, e2, e3 stored at 0, 46, 92; the end record's directory offset 46 too low",
       .archive = [] { return ThreeTens().CentralOffsetDelta(-46).Build(); }},
      {.name = "dir-offset-high",
       .what = "the end record's directory offset 3 too high",
       .archive = [] { return ThreeTens().CentralOffsetDelta(3).Build(); }},
      {.name = "comment",
       .what = "an archive comment",
       .archive =
           [] {
             return ZipBuilder().Add({"a.txt", "alpha"}).Comment("An archive comment.\r\nSecond line.").Build();
           }},
      {.name = "comment-end-record",
       .what = "a comment that ends in an empty archive's end record",
       .archive =
           [] {
             const Bytes empty = ZipBuilder().Build();
             return ZipBuilder()
                 .Add({"a.txt", "1"})
                 .Add({"b.txt", "2"})
                 .Comment("made by hand" + std::string(empty.begin(), empty.end()))
                 .Build();
           }},
      {.name = "data-before",
       .what = "a launcher script before the archive; offsets count from the archive",
       .archive =
           [] {
             return ZipBuilder()
                 .Stub(BytesOf("#!/bin/sh\nexec java -jar \"$0\" \"$@\"\n"))
                 .Add({"a.txt", "alpha"})
                 .Add({"b.txt", "bravo"})
                 .Build();
           }},
      {.name = "data-before-counted",
       .what = "a launcher script before the archive; offsets count it (zip -A)",
       .archive =
           [] {
             return ZipBuilder()
                 .Stub(BytesOf("#!/bin/sh\nexec java -jar \"$0\" \"$@\"\n"), /*absolute_offsets=*/true)
                 .Add({"a.txt", "alpha"})
                 .Add({"b.txt", "bravo"})
                 .Build();
           }},
      {.name = "local-signature",
       .what = "a local header with a wrong signature, then a good entry",
       .archive =
           [] {
             return ZipBuilder()
                 .Add(ZipEntry("bad.txt", "bad").WithLocalSignature(0x04034B51))
                 .Add({"good.txt", "good"})
                 .Build();
           }},
      {.name = "overlap",
       .what = "two central headers naming the same bytes",
       .archive =
           [] {
             return ZipBuilder()
                 .Add({"a.txt", "shared"})
                 .Add(ZipEntry("b.txt", "shared").WithDataOf(0))
                 .Add({"c.txt", "own"})
                 .Build();
           }},

      // --- zip64 --------------------------------------------------------------------
      {.name = "zip64-fields",
       .what = "zip64 extended information on small entries, zip64 end records deferred to",
       .archive =
           [] {
             return ZipBuilder()
                 .Add(ZipEntry("a.txt", "alpha").WithZip64())
                 .Add({"b.txt", "bravo"})
                 .Zip64EndRecords()
                 .Build();
           }},
      {.name = "zip64-descriptor",
       .what = "data descriptors of 8-byte (zip64) and 4-byte sizes",
       .archive =
           [] {
             return ZipBuilder()
                 .Add(ZipEntry("wide.txt", "wide sizes").WithZip64().WithDescriptor())
                 .Add(Deflated("narrow.txt", Text(2000, 61)).WithDescriptor())
                 .Build();
           }},
      {.name = "zip64-value-missing",
       .what = "an entry whose zip64 field lacks the sizes its header defers to",
       .archive =
           [] {
             return ZipBuilder().Add(ZipEntry("a.txt", "alpha").WithZip64Block({})).Add({"b.txt", "bravo"}).Build();
           }},
      {.name = "zip64-locator-broken",
       .what = "an end record that defers to a zip64 record whose locator is broken",
       .archive =
           [] {
             const Bytes b = ZipBuilder().Add({"a.txt", "alpha"}).Zip64EndRecords().Build();
             return WithByte(b, Find(b, kLocatorSignature), 'X');
           }},

      // --- Folders, labels, attributes, dates ---------------------------------------------
      {.name = "folders-and-labels",
       .what = "stored folders (one empty), a volume label, a file in an implied folder",
       .archive =
           [] {
             return ZipBuilder()
                 .Add(ZipEntry("docs/").WithAttributes(0x10))
                 .Add(ZipEntry("label").WithAttributes(0x08))
                 .Add({"docs/b.txt", "bravo"})
                 .Add(Dated(ZipEntry("logs/").WithAttributes(0x10), 0x4A21, 0x0000))
                 .Add({"implied/c.txt", "charlie"})
                 .Build();
           }},
      {.name = "unix-folder-without-mode",
       .what = "d made on Unix: attributes 0x00000010, no data, no '/'; then d/x.txt",
       .archive =
           [] {
             return ZipBuilder()
                 .Add(FromUnix(ZipEntry("d"), 0x00000010))
                 .Add(FromUnix(ZipEntry("d/x.txt", "8 bytes!"), 0x81A40000))
                 .Build();
           }},
      {.name = "label-with-data",
       .what = "the volume-label bit on an entry with data",
       .archive = [] { return ZipBuilder().Add(ZipEntry("vol", "label data").WithAttributes(0x08)).Build(); }},
      {.name = "folder-bit-with-data",
       .what = "the folder bit on a DOS entry with data; a Unix file with 0xFF and a file mode",
       .archive =
           [] {
             return ZipBuilder()
                 .Add(ZipEntry("dos.txt", "dos data").WithAttributes(0x10))
                 .Add(FromUnix(ZipEntry("unix.txt", "unix data"), 0x81A400FF))
                 .Build();
           }},
      {.name = "attributes",
       .what = "read-only, hidden, system, no archive bit; Unix modes 0755 and 0644",
       .archive =
           [] {
             return ZipBuilder()
                 .Add(ZipEntry("ro.txt", "r").WithAttributes(0x21))
                 .Add(ZipEntry("hidden.txt", "h").WithAttributes(0x22))
                 .Add(ZipEntry("system.txt", "s").WithAttributes(0x24))
                 .Add(ZipEntry("plain.txt", "p").WithAttributes(0x00))
                 .Add(FromUnix(ZipEntry("tool.sh", "#!/bin/sh\n"), 0x81ED0000))
                 .Add(FromUnix(ZipEntry("data.txt", "d"), 0x81A40000))
                 .Build();
           }},
      {.name = "dates",
       .what = "dates: none (0), 1980-01-01, 2107-12-31 23:59:58, month 13, 2000-02-29",
       .archive =
           [] {
             return ZipBuilder()
                 .Add(Dated(ZipEntry("zero.txt", "0"), 0x0000, 0x0000))
                 .Add(Dated(ZipEntry("first.txt", "1"), 0x0021, 0x0000))
                 .Add(Dated(ZipEntry("last.txt", "2"), 0xFF9F, 0xBF7D))
                 .Add(Dated(ZipEntry("month13.txt", "3"), 0x51A1, 0x6000))
                 .Add(Dated(ZipEntry("leap.txt", "4"), 0x285D, 0x0000))
                 .Build();
           }},

      // --- Names --------------------------------------------------------------------
      {.name = "names-rewritten",
       .what = "names the run rewrites: drive, '..', leading '/', trailing dots, '\\', case",
       .archive =
           [] {
             return ZipBuilder()
                 .Add({"c:/drive.txt", "drive"})
                 .Add({"../up.txt", "up"})
                 .Add({"/abs.txt", "abs"})
                 .Add({"notes.", "notes"})
                 .Add({"d./x. ", "x"})
                 .Add({"back\\slash.txt", "backslash"})
                 .Add({"README", "first"})
                 .Add({"Readme", "second"})
                 .Build();
           }},
      {.name = "names-refused",
       .what = "names no Windows disk holds, names that name no file, an over-long name",
       .archive =
           [] {
             return ZipBuilder()
                 .Add({"logs/backup 10:30.log", "colon"})
                 .Add({"q?.txt", "question"})
                 .Add({"ctl\x01.txt", "control"})
                 .Add({"x/. .", "dots"})
                 .Add({"..", "dotdot"})
                 .Add({".", "dot"})
                 .Add({std::string(300, 'n'), "long"})
                 .Add({"ok.txt", "ok"})
                 .Build();
           }},
      {.name = "names-encodings",
       .what = "an OEM (code page 437) name, a UTF-8 name by flag bit 11, a Unix UTF-8 name",
       .archive =
           [] {
             return ZipBuilder()
                 .Add({"\x81"
                       "ber.txt",
                       "oem"})
                 .Add(ZipEntry("\xC3\xA9t\xC3\xA9.txt", "flag").WithFlags(0x800))
                 .Add(FromUnix(ZipEntry("na\xC3\xAFve.txt", "unix"), 0x81A40000))
                 .Build();
           }},
      {.name = "name-empty",
       .what = "an empty name in the middle of the directory",
       .archive =
           [] {
             return ZipBuilder().Add({"a.txt", "1"}).Add({"", "2"}).Add({"c.txt", "3"}).Build();
           }},
      {.name = "name-unicode-path",
       .what = "a name of 16 control bytes (the first 0) with four Unicode Path fields",
       .archive = [] { return SevenRooms(); }},
  };
  return cases;
}

// ===========================================================================
// Tracing
// ===========================================================================

const char* const kArcTypeNames[] = {"atNA",     "atUnsupported", "atFileOpenErr", "atUnknown", "atARC",    "atArcExe",
                                     "atARJ",    "atArjExe",      "atBH",          "atBHExe",   "atCAB",    "atGZip",
                                     "atHA",     "atLHA",         "atLhaExe",      "atLZH",     "atLzhExe", "atPAK",
                                     "atPakExe", "atRAR",         "atRarExe",      "atTAR",     "atUUE",    "atZIP",
                                     "atZipExe", "atZip250",      "atZip250Exe",   "atZOO"};

// FileDate: days since 1899-12-30, the fraction the time of day.
std::string DateText(TDateTime date) {
  return traces::DateText(static_cast<std::int64_t>(std::llround((date - 25569.0) * 86400.0)));
}

// Runs the component over the case's archive on a fresh machine and returns
// the trace.
std::string TraceOf(const Case& c) {
  win::testing::TempMachineRoot machine;
  const Bytes archive = c.archive();
  {
    std::ofstream out(machine.DriveC() / "arc.zip", std::ios::binary);
    out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  }
  for (const Existing& e : c.existing) {
    const std::string path = std::string("C:\\out\\") + e.name;
    win::CreateDirectoryA("C:\\out", nullptr);
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_WRITE, 0, nullptr, win::CREATE_ALWAYS, 0, nullptr);
    win::DWORD written = 0;
    win::WriteFile(h, e.text, static_cast<win::DWORD>(std::char_traits<char>::length(e.text)), &written, nullptr);
    win::CloseHandle(h);
    if (e.attributes != 0) win::SetFileAttributesA(path.c_str(), e.attributes);
  }

  std::vector<std::string> lines = {std::string("# ") + c.what};
  TUnZIP zip;
  // The event of a trace line; sets Cancel when the line starts with the
  // case's cancel_at.
  auto event = [&](std::string line) {
    if (!c.cancel_at.empty() && line.starts_with(c.cancel_at)) {
      zip.SetCancel(true);
      line += "  -> host sets Cancel";
    }
    lines.push_back(std::move(line));
  };
  std::deque<std::string> answers = c.password_answers;
  std::deque<bool> exists_answers = c.exists_answers;
  zip.OnActivate = [&](TObject*) {
    event("Activate  bytes before the archive: " + std::to_string(zip.BytesBeforeArchive()));
  };
  zip.OnDeactivate = [&](TObject*) { event("Deactivate"); };
  zip.OnBegin = [&](TObject*, const std::string& FN, std::int32_t RecNum, bool& Extract) {
    const bool declined =
        std::any_of(c.decline.begin(), c.decline.end(), [&](const std::string& d) { return FN == "C:\\out\\" + d; });
    if (declined) Extract = false;
    event("Begin " + FN + " " + std::to_string(RecNum) + (declined ? "  -> declined" : ""));
  };
  if (c.ask_exists) {
    zip.OnFileExists = [&](TObject*, const std::string& FN, TDateTime FileDate, bool& Accept) {
      if (!exists_answers.empty()) {
        Accept = exists_answers.front();
        exists_answers.pop_front();
      }
      event("FileExists " + FN + "  FileDate " + DateText(FileDate) + (Accept ? "  -> accept" : "  -> decline"));
    };
  }
  zip.OnProgress = [&](TObject*, const std::string& FN, std::uint8_t Progress) {
    event("Progress " + FN + " " + std::to_string(Progress));
  };
  if (c.ask_passwords) {
    zip.OnGetPassword = [&](TObject*, const std::string& FN, std::string& Password, bool& TryAgain) {
      if (answers.empty()) {
        TryAgain = false;
        event("GetPassword " + FN + "  -> gives up");
      } else {
        Password = answers.front();
        answers.pop_front();
        event("GetPassword " + FN + "  -> \"" + Password + "\"");
      }
    };
  }
  zip.OnEnd = [&](TObject*, const std::string& FN, bool CRC_PASS) {
    event("End " + FN + (CRC_PASS ? " pass" : " fail"));
  };
  zip.OnError = [&](TObject*, const std::string& FN, const std::string& MsgEx, const std::string& VolumeID,
                    std::int32_t ECode) {
    event("Error " + std::to_string(ECode) + " FN \"" + FN + "\"" + (MsgEx.empty() ? "" : " MsgEx \"" + MsgEx + "\"") +
          (VolumeID == "0" ? "" : " VolumeID \"" + VolumeID + "\""));
  };
  // Its argument is a timing: only that it fires is traced.
  zip.OnElapsedTime = [&](TObject*, float) { event("ElapsedTime"); };
  zip.SetPasswords(c.passwords);

  zip.SetArchiveFile("C:\\arc.zip");
  lines.push_back("ArcType " + std::string(kArcTypeNames[static_cast<int>(zip.ArcType())]) + "  StartOffset " +
                  std::to_string(zip.StartOffset));
  zip.SetExtractDir("C:\\out");
  if (!c.file_spec.empty()) zip.SetFileSpec(c.file_spec);
  const std::int64_t run_time = static_cast<std::int64_t>(std::time(nullptr));
  zip.Activate();
  lines.push_back("EntriesNotReached " + std::to_string(zip.EntriesNotReached()));
  Gbls().SfxBaseOffset = 0;  // detection set it, and it is unit-wide

  lines.push_back("--- C:\\out");
  traces::ListTree("C:\\out\\", "", run_time, lines);
  return traces::Joined(lines);
}

// A failing case is named by its trace, not shown as bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class TraceTableTest : public ::testing::TestWithParam<Case> {};

TEST_P(TraceTableTest, RunMatchesItsTrace) {
  const Case& c = GetParam();
  traces::ExpectTrace(fs::path(VR_TRACES_DIR) / (std::string(c.name) + ".trace"), TraceOf(c));
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Archives, TraceTableTest, ::testing::ValuesIn(Cases()), CaseName);

// Every trace file belongs to a case, so a renamed case leaves no stale trace.
TEST(TraceTableFiles, EachTraceFileHasItsCase) {
  std::vector<std::string> names;
  for (const Case& c : Cases()) names.push_back(c.name);
  traces::ExpectNoStrayTraces(VR_TRACES_DIR, names);
}

}  // namespace
}  // namespace orv
