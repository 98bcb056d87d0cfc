// The exceptions of the toolkit layer (the registry and settings-file
// objects, file streams, folder changes) that the wizard's handlers let
// through to the application's standard error box. Each carries the message
// the user sees; the wizard catches them all as std::runtime_error.
#pragma once

#include <stdexcept>
#include <string>

namespace win {

// A registry key that cannot be created or a value that cannot be written.
class ERegistryException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A settings file that cannot be written: "Unable to write to <file>".
class EIniFileException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file that cannot be created: "Cannot create file <name>".
class EFCreateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failed I/O operation of the toolkit (a folder that cannot be entered, a
// read that fails), with the Windows error code behind it.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(const std::string& message, unsigned long error_code)
      : std::runtime_error(message), error_code_(error_code) {}

  unsigned long ErrorCode() const { return error_code_; }

 private:
  unsigned long error_code_;
};

}  // namespace win
