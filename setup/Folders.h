// Folder and path helpers of the wizard, over the platform's file calls:
// the rule for changing the process's current folder, the split of a path
// into its folder part and last component, and existence tests.
//
// Paths are Windows paths and only "\" and ":" separate their parts, as the
// wizard's texts are typed by the user in that form.
#pragma once

#include <string>

namespace setup {

// The process's current folder.
std::string CurrentFolder();

// Changes the current folder: an empty text, or the folder that is already
// current (compared without regard to case), changes nothing; a folder that
// cannot be entered raises EInOutError.
void ChangeFolder(const std::string& folder);

// The folder part of a path, without a trailing "\" unless it is a drive
// root ("C:\Program Files\Velmora" -> "C:\Program Files", "C:\x" -> "C:\").
std::string FolderPart(const std::string& path);
// The text after the last "\" or ":" ("" when the path ends in one).
std::string LastComponent(const std::string& path);
// "\" appended unless the text is exactly 3 characters long (a drive root).
std::string WithTrailingBackslash(const std::string& folder);

bool FolderExists(const std::string& path);
// Whether a file or folder of that name exists (found without regard to
// case).
bool FileExists(const std::string& path);
// Creates one folder level; failure raises EInOutError.
void MakeFolder(const std::string& path);

// A typed folder made absolute against `current` (the folder the
// installation would resolve it from): "Velmora" and ".\Velmora" become
// current\Velmora, "\Velmora" the same on the current folder's drive, "D:x"
// below the current folder when it is on D:, else below D:\. The "." and
// ".." components of a folder made absolute are resolved; an absolute
// folder ("C:\..."), a network path and an empty text come back as they
// are.
std::string AbsoluteFolder(const std::string& typed, const std::string& current);

}  // namespace setup
