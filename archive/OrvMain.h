// The extraction component's class family: TOrvMain (cancel flag, stopwatch,
// file handles), TZipCommon (archive-level properties, event slots, ZIP
// records and walk positions), TUnBase (passwords, defaults, Activate) and
// the auxiliary TkelTimer and TkelFileAttr. TUnZIP, the ZIP extractor, lives
// in archive/zip/UnZIP.h.
//
// Detection (ArcDetect*.cpp), the output-name rule (NamesAndPaths.cpp) and
// the error routines (err_msgs.h) are declared with the classes they serve;
// the unit-wide state they share is in OrvGbls.h.
//
// Properties are a getter with the property's name and a setter SetName, so
// a host reads like the component's published interface:
// zip.SetArchiveFile(path); zip.SetExtractDir(dir); zip.Activate();
// Events are std::function slots with the published parameter names; an
// empty slot counts as unassigned and is skipped. Errors travel as message
// numbers (err_msgs.h); nothing but E_RAISE is thrown inside a run, and no
// exception leaves Activate.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/ZipExtraFields.h"
#include "archive/ZipRecords.h"
#include "platform/Windows.h"

namespace orv {

using TDateTime = double;  // days since 1899-12-30, fraction = time of day

class TObject {
 public:
  virtual ~TObject() = default;
};

// Stored in forms by name; order matters (ordinals 0 to 27).
enum class TArcType : std::uint8_t {
  atNA, atUnsupported, atFileOpenErr, atUnknown, atARC, atArcExe, atARJ, atArjExe, atBH, atBHExe,
  atCAB, atGZip, atHA, atLHA, atLhaExe, atLZH, atLzhExe, atPAK, atPakExe, atRAR, atRarExe, atTAR,
  atUUE, atZIP, atZipExe, atZip250, atZip250Exe, atZOO
};
enum class TProgressNotify : std::uint8_t { Five, Ten, Fifteen, Twenty, TwentyFive };
enum class TSetDate : std::uint8_t { sdOrigDate, sdSysDate };
enum class TCpuType : std::uint8_t { cptAuto, cpt80286, cpt80386, cpt80486 };

// Event types, with the published parameter names.
using TNotifyEvent = std::function<void(TObject* Sender)>;
using TOnBegin = std::function<void(TObject* Sender, const std::string& FN, std::int32_t RecNum, bool& Extract)>;
using TOnFileExists =
    std::function<void(TObject* Sender, const std::string& FN, TDateTime FileDate, bool& Accept)>;
using TOnProgress = std::function<void(TObject* Sender, const std::string& FN, std::uint8_t Progress)>;
using TOnEnd = std::function<void(TObject* Sender, const std::string& FN, bool CRC_PASS)>;
using TOnGetPassword =
    std::function<void(TObject* Sender, const std::string& FN, std::string& Password, bool& TryAgain)>;
using TOnError = std::function<void(TObject* Sender, const std::string& FN, const std::string& MsgEx,
                                    const std::string& VolumeID, std::int32_t ECode)>;
using TOnElapsedTime = std::function<void(TObject* Sender, float ElapsedTime)>;

// Elapsed-time stopwatch used for OnElapsedTime.
class TkelTimer {
 public:
  void Start();
  void Stop();
  std::uint32_t StartTicks = 0;
  std::uint32_t StopTicks = 0;
  float Elapsed = 0;  // seconds
};

// Six file-attribute flags with their mask. No part of the extraction
// consults it; it is published and stored with forms.
class TkelFileAttr {
 public:
  TkelFileAttr();  // loads the mask 33: archive and read-only
  bool ftArchive() const { return archive_; }
  bool ftHidden() const { return hidden_; }
  bool ftReadOnly() const { return read_only_; }
  bool ftSysFile() const { return sys_file_; }
  bool ftVolumeID() const { return volume_id_; }
  bool ftDirectory() const { return directory_; }
  void SetftArchive(bool v);
  void SetftHidden(bool v);
  void SetftReadOnly(bool v);
  void SetftSysFile(bool v);
  void SetftVolumeID(bool v);
  void SetftDirectory(bool v);  // stores the flag only
  std::int32_t Attributes() const { return attributes_; }
  void LoadFromMask(std::int32_t mask);
  void Assign(const TkelFileAttr& other);

 private:
  void SetBit(std::int32_t bit, bool on);
  std::int32_t attributes_ = 0;
  bool archive_ = false, hidden_ = false, read_only_ = false, sys_file_ = false, volume_id_ = false,
       directory_ = false;
};

// Root of the component family.
class TOrvMain : public TObject {
 public:
  TOrvMain();
  ~TOrvMain() override;

  // Writing Cancel stores it and then lets pending GUI messages be processed.
  bool Cancel() const { return cancel_; }
  void SetCancel(bool value);

  TkelTimer Timer;
  win::HANDLE ArchiveHandle = win::INVALID_HANDLE_VALUE;  // open archive file
  win::HANDLE OutputHandle = win::INVALID_HANDLE_VALUE;   // current output file
  std::uint8_t ProgressStep = 10;                         // percent between progress reports
  std::int32_t RecNum = 0;                                // entries accepted so far in the run

 protected:
  bool cancel_ = false;
};

class TZipCommon : public TOrvMain {
 public:
  TZipCommon();
  ~TZipCommon() override;

  // --- Published properties -------------------------------------------------
  std::string About() const;
  void SetAbout(const std::string&) {}  // accepted and ignored
  const std::string& ArchiveFile() const { return archive_file_; }
  virtual void SetArchiveFile(const std::string& value);
  TArcType ArcType() const { return arc_type_; }
  virtual void SetArcType(TArcType value);  // discards the value and re-detects
  const std::string& ExtractDir() const { return extract_dir_; }
  void SetExtractDir(const std::string& value);
  const std::string& FileSpec() const { return file_spec_; }
  void SetFileSpec(const std::string& value);
  std::int32_t ZipCmntBufSize() const { return zip_cmnt_buf_size_; }
  void SetZipCmntBufSize(std::int32_t value);
  TProgressNotify ProgressNotify() const { return progress_notify_; }
  void SetProgressNotify(TProgressNotify value) { progress_notify_ = value; }
  TSetDate SetDateTo();  // also copies the field into the unit-wide copy
  void SetSetDateTo(TSetDate value);
  bool UseStoredDirs() const { return use_stored_dirs_; }
  void SetUseStoredDirs(bool value) { use_stored_dirs_ = value; }
  const std::vector<std::string>& Passwords() const { return passwords_; }
  std::vector<std::string>& PasswordList() { return passwords_; }  // the owned list itself
  void SetPasswords(const std::vector<std::string>& value) { passwords_ = value; }
  TkelFileAttr& FileAttr() { return file_attr_; }

  // --- Events -----------------------------------------------------------------
  TOnElapsedTime OnElapsedTime;
  TOnError OnError;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TOnBegin OnBegin;
  TOnEnd OnEnd;
  TOnFileExists OnFileExists;
  TOnProgress OnProgress;
  TOnGetPassword OnGetPassword;

  // --- Public state -------------------------------------------------------------
  std::int32_t StartOffset = 1;   // 1-based position of the archive data in the file
  std::int32_t ArchiveSize = 0;   // file size when detection ran, at most INT32_MAX
  std::int64_t ArchiveSize64 = 0; // the same in full, for archives of 2 GB and more
  std::string CurrentFileName;    // output path of the entry at hand

  // ZIP records read from the archive and the walk over the central directory.
  CentralFileHeader CentralHeader;
  EntryFields Entry;                    // sizes and local header offset of CentralHeader, zip64 applied
  EndOfCentralDir EndRecord;
  LocalFileHeader LocalHeader;
  std::uint8_t HeaderBuffer[512] = {};  // the TAR header checked by detection
  std::int64_t DirStart = 1;            // where the central directory starts
  std::int64_t WalkPos = 0;             // next central-directory byte to read
  std::int64_t WalkEnd = 0;             // end limit of the walk (ArchiveSize64)
  std::int32_t RecordLength = 0;        // length of the record being read

  // Turns a stored entry name into CurrentFileName; an empty name clears it.
  // "." and ".." components of the stored name are dropped, so the result
  // always lies inside ExtractDir, and the others lose their trailing dots
  // and spaces, as Windows creates them. Only a letter and ':' at the start
  // make a drive, which is dropped; any other ':' stays in the name. A name
  // whose file-name part is nothing but dots (or empty, as in "a\") sets
  // NameRejected and leaves the directory alone in CurrentFileName (ending in
  // '\'); the run makes a name ending in a separator as a folder and reports
  // any other such name.
  // The name's bytes are read as UTF-8 when `utf8` is set, otherwise in the
  // OEM code page, as the one-argument form always reads them. The encoding
  // travels with the name: each entry says its own, and no call leaves one
  // behind for the next.
  virtual void BuildOutputName(const std::string& stored_name, bool utf8);
  void BuildOutputName(const std::string& stored_name) { BuildOutputName(stored_name, false); }
  bool NameRejected = false;  // set by BuildOutputName, see there
  // Packed DOS date-time (time in the low half) to TDateTime; 0 or an
  // invalid value gives 29221.0 (1980-01-01 00:00).
  virtual TDateTime DosDateToDateTime(std::int32_t dos_date_time);

  // Form streaming: called after stored properties were applied.
  virtual void Loaded() {}

  // --- Detection (ArcDetect*.cpp) -------------------------------------------
  // Classifies ArchiveFile: sets ArcType, StartOffset, ArchiveSize and maybe
  // Gbls().SfxBaseOffset, and leaves the file closed. A missing name, a drive
  // the user gave up on or a file that cannot be opened give atFileOpenErr
  // without an exception. A failed read throws EInOutError; a failed close
  // goes through RaiseError (25137).
  void DetectArcType();
  // The ZIP local-header search at offsets 0, 7612, 15770 and 25669 of the
  // open ArchiveHandle; sets ArcType (atZIP, atZipExe or atNA) and, for a
  // stub offset, StartOffset.
  bool FindZipAtFixedOffsets();
  // Whether the open ArchiveHandle starts with a TAR header (the second one
  // when the first is a volume label) whose checksum holds; sets StartOffset
  // and fills HeaderBuffer.
  bool IsTarArchive();
  // The recovery scan of the run: looks for the first central directory
  // header in the last 32 KB of `file` (of ArchiveSize64 bytes); on a hit reads it into CentralHeader
  // and sets DirStart, WalkPos, RecordLength and WalkEnd. Never throws.
  bool FindCentralHeader(win::HANDLE file);

 private:
  // The steps of DetectArcType once the file is open and its size known.
  void Classify();

 public:

 protected:
  std::string archive_file_;
  TArcType arc_type_ = TArcType::atNA;
  std::string extract_dir_;
  std::string file_spec_;
  std::int32_t zip_cmnt_buf_size_ = 0;
  TProgressNotify progress_notify_ = TProgressNotify::Ten;
  TSetDate set_date_to_ = TSetDate::sdOrigDate;
  bool use_stored_dirs_ = true;
  std::vector<std::string> passwords_;
  TkelFileAttr file_attr_;
};

class TUnBase : public TZipCommon {
 public:
  TUnBase();
  ~TUnBase() override;

  TCpuType CpuType() const { return cpu_type_; }
  void SetCpuType(TCpuType value) { cpu_type_ = value; }

  // Selects the file output target, turns cpt80486 into cptAuto, records
  // this component as the running one and performs the extraction. Never
  // lets an exception out.
  void Activate();
  void Loaded() override;  // FileSpec defaults to "*.*" when empty

 protected:
  virtual void RunExtraction() {}
  TCpuType cpu_type_ = TCpuType::cptAuto;
};

}  // namespace orv
