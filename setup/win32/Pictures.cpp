// Pictures from the program's resources; see Pictures.h.
#include "setup/win32/Pictures.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace setup::win32 {

namespace {

// Finds the named RCDATA resource of the program's own module and returns a view of its bytes, or
// an empty view when it is missing or cannot be loaded or locked.
std::string_view Resource(const char* name) {
  HRSRC found = ::FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));  // RT_RCDATA
  if (!found) return {};
  const void* data = ::LockResource(::LoadResource(nullptr, found));
  if (!data) return {};
  return {static_cast<const char*>(data), ::SizeofResource(nullptr, found)};
}

// Turns a 0xRRGGBB value into a COLORREF, which keeps red in its low byte: 0x102030 becomes
// RGB(0x10, 0x20, 0x30).
COLORREF ColourRef(std::uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

Picture::Picture(const char* name) {
  const std::string_view file = Resource(name);
  // A BMP file: its 14-byte file header, then the BITMAPINFO that the bits
  // follow at the offset the file header gives.
  if (file.size() < 14 + sizeof(BITMAPINFOHEADER) || file[0] != 'B' || file[1] != 'M') return;
  std::uint32_t bits_offset = 0;
  // The offset of the pixel bits sits at byte 10 of the 14-byte file header.
  std::memcpy(&bits_offset, file.data() + 10, sizeof bits_offset);
  BITMAPINFOHEADER header;
  std::memcpy(&header, file.data() + 14, sizeof header);
  const int width = header.biWidth;
  // A negative height marks a top-down BMP; only its size matters here.
  const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || bits_offset >= file.size()) return;
  // BMP rows are padded to whole 4-byte words: a 3-pixel row at 24 bits is 9 bytes, so (72 + 31) /
  // 32 * 4 gives 12.
  const std::uint64_t row_bytes = ((static_cast<std::uint64_t>(width) * header.biBitCount + 31) / 32) * 4;
  // Only uncompressed bits can be checked against the file's size, since compressed data has no
  // fixed length.
  if (header.biCompression == BI_RGB && bits_offset + row_bytes * height > file.size()) return;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(file.data() + 14);

  BITMAPINFO target = {};
  target.bmiHeader.biSize = sizeof target.bmiHeader;
  target.bmiHeader.biWidth = width;
  // A negative height makes the section top-down, so pixels_[y * width + x] is row y from the top,
  // as MakeIcon reads it.
  target.bmiHeader.biHeight = -height;  // top-down
  target.bmiHeader.biPlanes = 1;
  target.bmiHeader.biBitCount = 32;
  target.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, &target, DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (!bitmap) return;
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  // StretchDIBits converts whatever format the file holds into the 32-bit section; it returns the
  // rows copied, 0 or GDI_ERROR on failure.
  const int copied = ::StretchDIBits(dc, 0, 0, width, height, 0, 0, width, height, file.data() + bits_offset, info,
                                     DIB_RGB_COLORS, SRCCOPY);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  if (copied == 0 || copied == static_cast<int>(GDI_ERROR)) {
    ::DeleteObject(bitmap);
    return;
  }
  ::GdiFlush();
  // The members are set only after every step succeeded; otherwise the picture stays empty, and
  // Draw and MakeIcon do nothing for it.
  bitmap_ = bitmap;
  pixels_ = static_cast<std::uint32_t*>(pixels);
  width_ = width;
  height_ = height;
}

Picture::~Picture() {
  if (bitmap_) ::DeleteObject(bitmap_);
}

Picture::Picture(Picture&& other) noexcept { *this = std::move(other); }

// Frees its own bitmap before taking the other's, and leaves the other empty so that its
// destructor frees nothing.
Picture& Picture::operator=(Picture&& other) noexcept {
  if (this != &other) {
    if (bitmap_) ::DeleteObject(bitmap_);
    bitmap_ = std::exchange(other.bitmap_, nullptr);
    pixels_ = std::exchange(other.pixels_, nullptr);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
  }
  return *this;
}

void Picture::Draw(HDC dc, int left, int top, int width, int height,
                   std::optional<std::uint32_t> transparent) const {
  if (!bitmap_) return;
  // The picture is never stretched: the area is clipped to its size and drawn from its top-left
  // corner.
  const int w = std::min(width, width_);
  const int h = std::min(height, height_);
  if (w <= 0 || h <= 0) return;
  HDC source = ::CreateCompatibleDC(dc);
  HGDIOBJ old = ::SelectObject(source, bitmap_);
  // With a transparent colour, pixels of that colour are left out and the destination shows
  // through.
  if (transparent) {
    ::GdiTransparentBlt(dc, left, top, w, h, source, 0, 0, w, h, ColourRef(*transparent));
  } else {
    ::BitBlt(dc, left, top, w, h, source, 0, 0, SRCCOPY);
  }
  ::SelectObject(source, old);
  ::DeleteDC(source);
}

HICON Picture::MakeIcon(std::optional<std::uint32_t> transparent) const {
  if (!bitmap_) return nullptr;
  // The mask has a set bit for every pixel left out, which the colour
  // bitmap holds as black; rows of a monochrome bitmap are padded to 16 bits.
  const int mask_row = ((width_ + 15) / 16) * 2;
  // One byte holds eight pixels, most significant bit first, so mask_row bytes per row: a width of
  // 20 gives 4.
  std::vector<BYTE> mask(static_cast<std::size_t>(mask_row) * height_, 0);
  std::vector<std::uint32_t> colour(pixels_, pixels_ + static_cast<std::size_t>(width_) * height_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      std::uint32_t& pixel = colour[static_cast<std::size_t>(y) * width_ + x];
      // The pixel's low 24 bits are laid out as 0xRRGGBB, so they compare directly with the given
      // colour.
      if (transparent && (pixel & 0xFFFFFF) == *transparent) {
        pixel = 0;
        mask[static_cast<std::size_t>(y) * mask_row + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
      }
    }
  }
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width_;
  info.bmiHeader.biHeight = -height_;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP colour_bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // CreateBitmap wants monochrome rows aligned to 16 bits, which mask_row provides.
  HBITMAP mask_bitmap = ::CreateBitmap(width_, height_, 1, 1, mask.data());
  HICON icon = nullptr;
  if (colour_bitmap && mask_bitmap) {
    std::memcpy(bits, colour.data(), colour.size() * sizeof colour[0]);
    // TRUE makes an icon rather than a cursor, so the hotspot values are ignored.
    ICONINFO icon_info = {TRUE, 0, 0, mask_bitmap, colour_bitmap};
    icon = ::CreateIconIndirect(&icon_info);
  }
  // CreateIconIndirect copies the bitmaps, so both are deleted here whether or not the icon was
  // made.
  if (colour_bitmap) ::DeleteObject(colour_bitmap);
  if (mask_bitmap) ::DeleteObject(mask_bitmap);
  return icon;
}

// An owned copy of the resource's bytes; empty when the resource is missing.
std::string ResourceText(const char* name) { return std::string(Resource(name)); }

}  // namespace setup::win32
