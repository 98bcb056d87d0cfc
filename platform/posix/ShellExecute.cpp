// ShellExecuteA: starts a file in a folder. An executable host file runs
// directly with the folder as its working folder; anything else goes to
// xdg-open, the desktop's "open with the default application".
//
// Nothing passes through a shell: the parameters are split into separate
// arguments by the rules Windows programs use for their command line
// (blanks separate, double quotes group, backslashes escape a quote), so an
// argument such as "; rm -rf x" arrives as that one literal text. Documents
// opened through xdg-open get no parameters, as a document's default action
// on Windows takes none. The show command is not emulated.
//
// On Windows a file's extension, not a permission bit, makes it a program.
// Files unpacked from an archive carry no execute bit here, so a ".exe" or
// ".com" file that is a script ("#!" first line) runs through the
// interpreter its first line names, as the kernel would start it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

#include "platform/posix/ChildProcesses.h"
#include "platform/posix/LastError.h"
#include "platform/posix/Paths.h"

namespace win {

namespace {

// The small-number results ShellExecuteA gives for failures.
constexpr std::uintptr_t kOutOfResources = 0;
constexpr std::uintptr_t kFileNotFound = 2;
constexpr std::uintptr_t kPathNotFound = 3;
constexpr std::uintptr_t kAccessDenied = 5;
constexpr std::uintptr_t kNoAssociation = 31;
constexpr std::uintptr_t kStarted = 42;

HINSTANCE Result(std::uintptr_t value) { return reinterpret_cast<HINSTANCE>(value); }

std::vector<std::string> SplitParameters(std::string_view text) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    std::string argument;
    bool quoted = false;
    for (; i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t')); ++i) {
      if (text[i] == '\\') {
        std::size_t backslashes = 0;
        while (i < text.size() && text[i] == '\\') ++backslashes, ++i;
        if (i < text.size() && text[i] == '"') {
          // 2n backslashes and a quote: n backslashes, the quote toggles;
          // 2n+1: n backslashes and a literal quote.
          argument.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            argument += '"';
            continue;
          }
          quoted = !quoted;
        } else {
          argument.append(backslashes, '\\');
          --i;
        }
      } else if (text[i] == '"') {
        quoted = !quoted;
      } else {
        argument += text[i];
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

bool HasProgramExtension(const std::filesystem::path& host) {
  const std::string extension = host.extension().string();
  return paths::EqualNoCase(extension, ".exe") || paths::EqualNoCase(extension, ".com");
}

// The interpreter and its optional single argument from a "#!" first line,
// split the way the kernel splits it; empty when the file is no script.
std::vector<std::string> ScriptInterpreter(const std::filesystem::path& host) {
  std::ifstream in(host, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || !line.starts_with("#!")) return {};
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::size_t begin = line.find_first_not_of(" \t", 2);
  if (begin == std::string::npos) return {};
  std::size_t end = line.find_first_of(" \t", begin);
  std::vector<std::string> words{line.substr(begin, end == std::string::npos ? std::string::npos : end - begin)};
  if (end != std::string::npos) {
    std::size_t arg = line.find_first_not_of(" \t", end);
    if (arg != std::string::npos) {
      std::size_t last = line.find_last_not_of(" \t");
      words.push_back(line.substr(arg, last - arg + 1));
    }
  }
  return words;
}

bool IsRelative(std::string_view path) {
  return !(path.size() >= 2 && path[1] == ':') && !path.starts_with('\\') && !path.starts_with('/');
}

}  // namespace

HINSTANCE ShellExecuteA(HWND /*owner*/, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        int /*show_command*/) {
  if (file == nullptr || *file == '\0') return Result(kFileNotFound);
  const std::string_view verb = operation == nullptr ? "" : operation;
  if (!verb.empty() && !paths::EqualNoCase(verb, "open")) return Result(kNoAssociation);

  // The working folder: the given one, else the current directory.
  std::string folder_text = directory != nullptr && *directory != '\0' ? directory : paths::CurrentDirectory().Text();
  const paths::Resolution folder = paths::Resolve(folder_text);
  struct stat st;
  if (folder.error != ERROR_SUCCESS || ::stat(folder.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Result(kPathNotFound);
  }
  // A relative file name is looked up in the working folder.
  std::string file_text = file;
  if (IsRelative(file_text)) file_text = folder.windows.Text() + "\\" + file_text;
  const paths::Resolution target = paths::Resolve(file_text);
  if (target.error == ERROR_ACCESS_DENIED) return Result(kAccessDenied);
  if (target.error != ERROR_SUCCESS) return Result(kPathNotFound);
  if (::stat(target.host.c_str(), &st) != 0) return Result(kFileNotFound);

  children::SpawnRequest request;
  request.working_folder = folder.host;
  request.new_session = true;
  const bool regular = S_ISREG(st.st_mode);
  std::vector<std::string> interpreter;
  if (regular && ::access(target.host.c_str(), X_OK) == 0) {
    request.program = target.host;
    request.arguments = SplitParameters(parameters == nullptr ? "" : parameters);
  } else if (regular && HasProgramExtension(target.host) &&
             !(interpreter = ScriptInterpreter(target.host)).empty()) {
    request.program = interpreter.front();
    request.arguments.assign(interpreter.begin() + 1, interpreter.end());
    request.arguments.push_back(target.host.string());
    for (std::string& argument : SplitParameters(parameters == nullptr ? "" : parameters)) {
      request.arguments.push_back(std::move(argument));
    }
  } else {
    request.program = "xdg-open";
    request.arguments = {target.host.string()};
  }
  int error = 0;
  const pid_t pid = children::Spawn(request, error);
  if (pid < 0) {
    if (request.program == "xdg-open") return Result(kNoAssociation);
    if (error == EACCES) return Result(kAccessDenied);
    if (error == ENOENT) return Result(kFileNotFound);
    return Result(kOutOfResources);
  }
  children::ReapInBackground(pid);
  return Result(kStarted);
}

}  // namespace win
