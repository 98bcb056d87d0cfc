// The installation run and the shortcut writer; see Copi.h.
#include "setup/Copi.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "archive/err_msgs.h"
#include "archive/zip/UnZIP.h"
#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/Windows.h"
#include "setup/AppsEntry.h"
#include "setup/CommandLine.h"
#include "setup/Folders.h"
#include "setup/InstallRecord.h"
#include "setup/RunLog.h"
#include "setup/Unit1.h"
#include "setup/change.h"

namespace setup {

std::string TargetParent;
std::string TargetLeaf;
int RunFailure = kExitOk;
TForm3* Form3 = nullptr;

namespace {

// Releases a COM interface when the scope ends.
template <typename T>
struct Releaser {
  T*& object;
  ~Releaser() {
    if (object) object->Release();
    object = nullptr;
  }
};

// Writes the bytes of resource `name` to `path` (created or truncated, opened
// exclusively).
void WriteResourceToFile(const char* name, const std::string& path) {
  win::HRSRC found = win::FindResourceA(nullptr, name, win::RT_RCDATA);
  if (!found) throw std::runtime_error(std::string("Resource ") + name + " not found");
  const void* data = win::LockResource(win::LoadResource(nullptr, found));
  const win::DWORD size = win::SizeofResource(nullptr, found);
  win::HANDLE file = win::CreateFileA(path.c_str(), win::GENERIC_WRITE, 0, nullptr, win::CREATE_ALWAYS,
                                      win::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == win::INVALID_HANDLE_VALUE) throw win::EFCreateError("Cannot create file " + path);
  win::DWORD written = 0;
  const bool ok = win::WriteFile(file, data, size, &written, nullptr) && written == size;
  win::CloseHandle(file);
  if (!ok) throw std::runtime_error("Stream write error");
}

// Why `path` cannot be opened for reading, in the system's words; empty when
// it can.
std::string OpenFailure(const std::string& path) {
  win::HANDLE file = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                      win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == win::INVALID_HANDLE_VALUE) return win::SysErrorMessage(win::GetLastError());
  win::CloseHandle(file);
  return {};
}

// The error box's text for an extraction that failed: the archive and why it
// could not be read, or how many files failed and the first of them with the
// reason the component gave.
std::string ExtractionFailure(const ExtractionNotes& notes, const orv::TUnZIP& zip) {
  const std::string& archive = zip.ArchiveFile();
  if (notes.ArchiveError() != 0) {
    std::string reason = orv::MessageText(notes.ArchiveError());
    // Detection could not open the file, so the component reports its type
    // as unsupported; the system can say what is really wrong.
    if (zip.ArcType() == orv::TArcType::atFileOpenErr) {
      if (std::string why = OpenFailure(archive); !why.empty()) reason = why;
    }
    return "Cannot unpack " + archive + ": " + reason;
  }
  // The output path, shown below the target folder.
  std::string file = notes.FirstFailedFile();
  if (file.starts_with(zip.ExtractDir())) file.erase(0, zip.ExtractDir().size());
  std::string text = notes.FailedFiles() == 1
                         ? file + " could not be unpacked from " + archive
                         : std::to_string(notes.FailedFiles()) + " files could not be unpacked from " + archive +
                               "; the first is " + file;
  if (const std::string reason = orv::MessageText(notes.FirstFailure()); !reason.empty()) text += ": " + reason;
  return text;
}

// The toolkit's error for a failed COM call.
std::runtime_error ComError(win::HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(hr));
  return std::runtime_error("Cannot create the shell link (COM error " + std::string(code) + ")");
}

}  // namespace

TForm3::TForm3() = default;

TForm3::~TForm3() {
  if (Form3 == this) Form3 = nullptr;
}

void TForm3::DeployPayloads() {
  struct Payload {
    const char* resource;
    bool win95_only;
    const char* test_name;
    const char* written_name;
  };
  static const Payload kPayloads[] = {
      {"RCDATA_1", true, "secur32.dll", "Secur32.dll"},
      {"RCDATA_2", true, "svrapi.dll", "Svrapi.dll"},
      {"RCDATA_3", false, "unrar.dll", "Unrar.dll"},
  };
  for (const Payload& payload : kPayloads) {
    // The platform family and the Windows folder are asked afresh per row.
    const bool win95 = Form1->WinType() == "Win95";
    if (payload.win95_only && !win95) continue;
    const std::string system = Form1->WinRoot() + "\\" + (win95 ? "System" : "System32") + "\\";
    // The test is made without regard to case: an existing file is never
    // replaced, whatever the case of its name.
    if (FileExists(system + payload.test_name)) continue;
    // Not in the record: another program may use the library as soon as it
    // is there, so neither an undo nor the uninstall removes it.
    LogStep("file " + system + payload.written_name + " (system folder, kept)");
    WriteResourceToFile(payload.resource, system + payload.written_name);
  }
}

void TForm3::FormActivate() {
  const std::string target = Form1->TargetFolder();
  TargetParent = FolderPart(target);
  TargetLeaf = LastComponent(target);
  // The label would be centred in the window; it is never seen.
  Label1.Caption = "Creating a folder";
  PB1.Position = 0;
  RunRecord.Begin(target);
  LogStep("install into " + target);

  RunFailure = kExitFolder;
  Form2->DLB1.SetDirectory(TargetParent);
  RunFailure = kExitSettings;
  const std::string record = SetupIni->FileName();
  const std::string record_path = Form1->WinRoot() + "\\" + record;
  record_existed_ = FileExists(record_path);
  static constexpr char kAbsent[] = "\x01" "absent";
  saved_path_ = SetupIni->ReadString("MainForm", "Path", kAbsent);
  path_existed_ = saved_path_ != kAbsent;
  saved_path_known_ = true;
  SetupIni->WriteString("MainForm", "Path", Form1->TargetFolder());
  LogStep("setup record " + record_path + " [MainForm] Path = " + Form1->TargetFolder());
  RunFailure = kExitFolder;
  if (!FolderExists(TargetLeaf)) {
    RunRecord.Note(RecordKind::Folder, target);
    MakeFolder(TargetLeaf);
  }
  Form2->DLB1.SetDirectory(Form1->TargetFolder());
  RunRecord.OpenJournal();

  RunFailure = kExitFiles;
  DeployPayloads();

  Form1->RunNotes.Clear(StartDir + "data.res", Form1->TargetFolder());
  Form1->UZip->SetArchiveFile(StartDir + "data.res");
  Form1->UZip->SetExtractDir(Form1->TargetFolder());
  Form1->UZip->Activate();
  Form1->RunNotes.RunEnded();
  // A file that could not be replaced stopped the extraction; that, not
  // what the stop did to the entries after it, is the failure.
  Form1->RethrowWriteFailure();
  // Links to files that are not there, and a page that says the
  // installation finished, would tell the user something untrue.
  if (Form1->RunNotes.Failed()) {
    if (Form1->RunNotes.ArchiveError() != 0) RunFailure = kExitPackage;
    throw std::runtime_error(ExtractionFailure(Form1->RunNotes, *Form1->UZip));
  }
  if (WriteAppsEntry) CopySetupProgram(target);

  RunFailure = kExitLinks;
  Form2->DLB1.SetDirectory(ProgramsDir);
  if (!FolderExists("Velmora")) {
    RunRecord.Note(RecordKind::StartMenu, WithTrailingBackslash(CurrentFolder()) + "Velmora");
    MakeFolder("Velmora");
  }
  win::IPersistFile* persist = nullptr;
  Releaser<win::IPersistFile> release{persist};
  const std::string t = Form1->TargetFolder();
  for (const auto& [link, link_target] : {std::pair<std::string, std::string>{"Velmora.lnk", t + "\\vr.exe"},
                                          std::pair<std::string, std::string>{"Readme.lnk", t + "\\readme.txt"}}) {
    const std::string file = ProgramsDir + "\\Velmora\\" + link;
    // A link that cannot be saved is skipped, so only one that is there
    // afterwards belongs to the installation.
    const bool existed = FileExists(file);
    if (existed) RunRecord.PrepareWrite(file);
    CreateShortcut(link_target, "", t, file, persist);
    if (FileExists(file)) RunRecord.Note(RecordKind::Link, file);
  }

  RunFailure = kExitSettings;
  if (WriteAppsEntry) WriteUninstallEntry(target, RunRecord.BytesWritten());
  RunRecord.Commit();
  RunFailure = kExitOk;
  LogStep("installed");

  PB1.Visible = false;
  Form1->ShowSchemePage();
}

void TForm3::UndoRun() {
  try {
    if (RunRecord.Active()) {
      // Windows does not remove a folder that is a process's current folder.
      try {
        Form2->DLB1.SetDirectory(TargetParent);
      } catch (...) {
      }
      RunRecord.Undo();
    }
  } catch (...) {
  }
  if (!saved_path_known_) return;
  saved_path_known_ = false;
  try {
    const std::string record_path = Form1->WinRoot() + "\\" + SetupIni->FileName();
    if (!record_existed_) {
      win::DeleteFileA(record_path.c_str());
      LogStep("undo: removed " + record_path);
    } else if (path_existed_) {
      SetupIni->WriteString("MainForm", "Path", saved_path_);
      LogStep("undo: setup record " + record_path + " [MainForm] Path = " + saved_path_);
    } else {
      win::WritePrivateProfileStringA("MainForm", "Path", nullptr, SetupIni->FileName().c_str());
      LogStep("undo: setup record " + record_path + " [MainForm] Path removed");
    }
  } catch (...) {
  }
}

void TForm3::CreateShortcut(const std::string& Target, const std::string& Arguments, const std::string& WorkingDir,
                            const std::string& LinkFile, win::IPersistFile*& persist_file) {
  win::IUnknown* object = nullptr;
  const win::HRESULT hr = win::CoCreateInstance(win::CLSID_ShellLink, nullptr,
                                                win::CLSCTX_INPROC_SERVER | win::CLSCTX_LOCAL_SERVER,
                                                win::IID_IUnknown, reinterpret_cast<void**>(&object));
  if (win::FAILED(hr) || !object) throw ComError(hr);
  Releaser<win::IUnknown> release_object{object};
  win::IShellLinkA* link = nullptr;
  object->QueryInterface(win::IID_IShellLinkA, reinterpret_cast<void**>(&link));
  Releaser<win::IShellLinkA> release_link{link};
  win::IPersistFile* file = nullptr;
  object->QueryInterface(win::IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (!link || !file) {
    if (file) file->Release();
    throw ComError(win::E_NOINTERFACE);
  }
  link->SetPath(Target.c_str());
  link->SetArguments(Arguments.c_str());
  link->SetWorkingDirectory(WorkingDir.c_str());

  const int length = win::MultiByteToWideChar(win::CP_ACP, 0, LinkFile.c_str(), -1, nullptr, 0);
  std::vector<char16_t> wide(static_cast<std::size_t>(std::max(length, 1)), u'\0');
  win::MultiByteToWideChar(win::CP_ACP, 0, LinkFile.c_str(), -1, wide.data(), length);
  file->Save(wide.data(), win::FALSE);  // a link that cannot be saved is skipped

  if (persist_file) persist_file->Release();
  persist_file = file;
}

}  // namespace setup
