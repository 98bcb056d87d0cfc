// The pictures and texts that the window's table names by resource: a BMP
// stored as RCDATA becomes a 32-bit DIB section, which draws the same from
// any colour depth, with one colour left out where the table asks for it
// (the icon's magenta).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "setup/win32/WinApi.h"

namespace setup::win32 {

class Picture {
 public:
  Picture() = default;
  // The BMP of RCDATA resource `name`; empty when there is none or it is
  // not a BMP this can read.
  explicit Picture(const char* name);
  ~Picture();
  Picture(Picture&& other) noexcept;
  Picture& operator=(Picture&& other) noexcept;

  bool Empty() const { return bitmap_ == nullptr; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Draws the picture at its natural size with its top-left corner at
  // (left, top), no more of it than `width` by `height`; pixels of
  // `transparent` (0xRRGGBB) are left out.
  void Draw(HDC dc, int left, int top, int width, int height, std::optional<std::uint32_t> transparent) const;
  // An icon of the picture, `transparent` making its mask. The caller
  // destroys it. nullptr when the picture is empty.
  HICON MakeIcon(std::optional<std::uint32_t> transparent) const;

 private:
  HBITMAP bitmap_ = nullptr;
  std::uint32_t* pixels_ = nullptr;  // top-down rows of 0x00RRGGBB, owned by bitmap_
  int width_ = 0;
  int height_ = 0;
};

// The bytes of RCDATA resource `name` as text (UTF-8); empty when missing.
std::string ResourceText(const char* name);

}  // namespace setup::win32
