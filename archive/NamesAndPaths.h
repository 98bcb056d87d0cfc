// Names and paths of the extraction component: conversion of stored entry
// names, the single-pattern wildcard match against FileSpec, the drive check
// with its Retry/Cancel prompt, and the small file routines that open the
// archive, create output files and write to them.
//
// Paths are Windows paths in the ANSI code page (UTF-8 on this platform) with
// '\' as separator. The output-name rule itself is TZipCommon::BuildOutputName
// (NamesAndPaths.cpp); it never yields a path outside ExtractDir.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Windows.h"

namespace orv {

class TZipCommon;

// Every '/' replaced by '\'.
std::string SlashToBackslash(std::string path);
// Empty for an empty path; otherwise the path ending in exactly one added '\'
// (none added when it already ends with one).
std::string AddBackslash(const std::string& path);
// A stored name converted from the OEM code page to the ANSI one, then with
// '/' turned into '\'. Empty stays empty.
std::string OemToAnsiName(const std::string& stored_name);
// A stored name in the ANSI code page with '\' as separator: a UTF-8 name
// (`utf8`) is that already, apart from its separators; any other goes
// through OemToAnsiName.
std::string StoredNameToAnsi(const std::string& stored_name, bool utf8);
// Whether `text` is well-formed UTF-8: no stray continuation bytes, no cut
// sequences, no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool IsValidUtf8(std::string_view text);

// Whether `path` starts with a drive: an ASCII letter and ':'. A ':'
// anywhere else is part of a name (one no Windows disk can hold).
bool HasDrivePrefix(std::string_view path);
// The file-name part: the text after the last '\', or after the drive of
// "X:name".
std::string ExtractFileName(const std::string& path);
// Everything before the file-name part.
std::string ExtractFilePath(const std::string& path);
// The extension with its dot, taken from the file-name part; empty if none.
std::string ExtractFileExt(const std::string& path);
// The folder output goes into for the target folder `extract_dir`, ending
// in '\': relative to the root of the current drive when it names no drive.
std::string OutputFolderOf(const std::string& extract_dir);

// Whether `name` (a whole stored path) matches the single pattern `spec`.
// Both may hold '*' (any run of characters, '\' included) and '?' (exactly
// one character; a multi-byte UTF-8 character counts as one). ASCII letters
// compare without regard to case. A name without a dot matches a pattern
// that needs ".*", and a trailing '.' on either side is ignored first (so
// "notes." matches "*.*" as "notes" does).
bool MatchesSpec(const std::string& name, const std::string& spec);
// Whether `spec` contains '*' or '?'.
bool HasWildcards(const std::string& spec);

// For a path "X:..." longer than two characters: whether drive X answers.
// When it does not, asks the user (message box captioned with
// ApplicationTitle(), Retry and Cancel) until it does or the user cancels;
// after Cancel the last error is the drive's. Any other path: true without
// a check.
bool DriveAccessible(const std::string& path);

// Opens an existing file for reading into `file`. False (and `file` left
// INVALID_HANDLE_VALUE) when the drive check fails or the file cannot be
// opened.
bool OpenArchiveFile(win::HANDLE& file, const std::string& name);
// Whether a find-first search on `name` finds anything.
bool FileExistsOnDisk(const std::string& name);
// Creates (or truncates) `name` for writing. When that fails, the drive is
// checked (DriveAccessible), the missing folders are made and the file is
// tried again; a read-only existing file is made writable once.
// `extract_dir` is the folder the extraction writes into: a folder on the
// way below it that is a symbolic link leading outside it fails the
// creation, and a symbolic link at `name` itself is replaced by the file.
// A name holding a character no Windows disk can hold (`"*:<>?|` or a
// control character) fails before anything is made, with
// ERROR_INVALID_NAME. On any other failure the last error says why: the
// first folder that could not be made, else the file's own creation.
bool CreateOutputFile(win::HANDLE& file, const std::string& name, const std::string& extract_dir);
// Creates the folder `name` (no trailing '\') that an archive stores, with
// its missing parents, under the rules of CreateOutputFile; true also when
// it is a folder already. A link at `name` itself that leads out of
// `extract_dir` fails it too.
bool CreateOutputFolder(const std::string& name, const std::string& extract_dir);
// The write sink: writes `count` bytes, sets `count` to the number written
// and returns whether that is all of them. A write that fails outright
// throws EInOutError.
bool WriteOutput(TZipCommon* component, win::HANDLE file, const std::uint8_t* buffer, std::int32_t& count);

}  // namespace orv
