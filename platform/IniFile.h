// TIniFile: the toolkit's settings-file object over GetPrivateProfileStringA
// and WritePrivateProfileStringA. It holds only the file name (a bare name
// means the Windows folder); every read and write goes to the file at once.
// A write that cannot be made raises EIniFileException
// "Unable to write to <file name as given>".
#pragma once

#include <string>

namespace win {

class TIniFile {
 public:
  explicit TIniFile(std::string file_name) : file_name_(std::move(file_name)) {}

  const std::string& FileName() const { return file_name_; }

  // Values longer than 2047 bytes are cut, as the toolkit's buffer does.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& default_value) const;
  // Decimal, or hexadecimal after "$" or "0x"; anything else gives the default.
  int ReadInteger(const std::string& section, const std::string& key, int default_value) const;
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  // Written as decimal text.
  void WriteInteger(const std::string& section, const std::string& key, int value);

 private:
  std::string file_name_;
};

}  // namespace win
