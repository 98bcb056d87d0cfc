// The look of the wizard's controls; see Drawing.h.
#include "setup/win32/Drawing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace setup::win32 {

COLORREF ColourRef(std::uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

void DrawPanelEdge(HDC dc, const RECT& bounds, BevelStyle style) {
  RECT r = bounds;
  if (style == BevelStyle::Raised) ::DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
  if (style == BevelStyle::Lowered) ::DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
}

void DrawBevel(HDC dc, const RECT& bounds, BevelStyle style) {
  RECT r = bounds;
  if (style == BevelStyle::LoweredFrame) ::DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
  if (style == BevelStyle::RaisedBox) ::DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
}

UINT LabelFormat(bool word_wrap, bool has_accelerator) {
  return DT_LEFT | DT_TOP | DT_EXPANDTABS | (word_wrap ? DT_WORDBREAK : 0) | (has_accelerator ? 0 : DT_NOPREFIX);
}

void DrawLabel(HDC dc, const RECT& bounds, const std::wstring& text, HFONT font, COLORREF colour, UINT format) {
  RECT r = bounds;
  HGDIOBJ old = ::SelectObject(dc, font);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, colour);
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
  ::SelectObject(dc, old);
}

namespace {

// How far right the text's ink reaches when DrawLabel draws it in `layout`:
// drawn black on a white scratch bitmap with `spare` columns beyond the
// layout, the rightmost column it marks, plus one.
int InkRight(HDC dc, const std::wstring& text, UINT format, SIZE layout, int spare) {
  const int width = layout.cx + spare;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -layout.cy;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return 0;
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  ::PatBlt(dc, 0, 0, width, layout.cy, WHITENESS);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, RGB(0, 0, 0));
  RECT r = {0, 0, layout.cx, layout.cy};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_NOCLIP);
  ::GdiFlush();
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  auto marked = [&](int x, int y) { return (pixels[static_cast<std::size_t>(y * width + x)] & 0xFFFFFF) != 0xFFFFFF; };
  int right = 0;
  for (int y = 0; y < layout.cy; ++y) {
    for (int x = width - 1; x >= right; --x) {
      if (marked(x, y)) {
        right = x + 1;
        break;
      }
    }
  }
  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  return right;
}

}  // namespace

SIZE LabelSize(const std::wstring& text, HFONT font, UINT format, int width) {
  HDC screen = ::GetDC(nullptr);
  HDC dc = ::CreateCompatibleDC(screen);
  ::ReleaseDC(nullptr, screen);
  HGDIOBJ old = ::SelectObject(dc, font);
  RECT r = {0, 0, (format & DT_WORDBREAK) ? width : 0, 0};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
  // An empty text still has the height of a line.
  TEXTMETRICW metrics = {};
  ::GetTextMetricsW(dc, &metrics);
  SIZE size = {r.right - r.left, std::max<LONG>(r.bottom - r.top, metrics.tmHeight)};
  // The measure adds up the letters' advances, but the letters as drawn can
  // reach further: a letter's ink past its advance, and under Wine the drawn
  // glyphs drift a few pixels from the measured advances over a long line.
  // So the label is as wide as its text drawn, where that is wider.
  if (size.cx > 0) {
    const int spare = size.cx / 4 + metrics.tmMaxCharWidth;
    size.cx = std::max<LONG>(size.cx, InkRight(dc, text, format, size, spare));
  }
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  return size;
}

void DrawSpeedButton(HDC dc, const RECT& bounds, const std::wstring& caption, HFONT font, COLORREF colour,
                     HICON glyph, SpeedButtonLook look) {
  RECT r = bounds;
  const bool pressed = look.enabled && look.pressed;
  if (pressed) {
    ::DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
  } else if (look.enabled && look.hot) {
    ::DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
  }
  // Held down, the content moves by a pixel, as a pressed button's does.
  if (pressed) ::OffsetRect(&r, 1, 1);
  if (glyph) {
    const int left = r.left + (r.right - r.left - 16) / 2;
    const int top = r.top + (r.bottom - r.top - 16) / 2;
    if (look.enabled) {
      ::DrawIconEx(dc, left, top, glyph, 16, 16, 0, nullptr, DI_NORMAL);
    } else {
      ::DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(glyph), 0, left, top, 16, 16,
                   DST_ICON | DSS_DISABLED);
    }
    return;
  }
  HGDIOBJ old = ::SelectObject(dc, font);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, look.enabled ? colour : ::GetSysColor(COLOR_GRAYTEXT));
  ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  ::SelectObject(dc, old);
}

HICON MakeFolderGlyph() {
  // A 16x16 folder: a tab and a body in the shell's yellow with a dark
  // outline, on a transparent ground.
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 16;
  info.bmiHeader.biHeight = -16;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP colour = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!colour) return nullptr;
  auto* pixels = static_cast<std::uint32_t*>(bits);
  WORD mask_rows[16];
  for (int y = 0; y < 16; ++y) {
    mask_rows[y] = 0xFFFF;
    for (int x = 0; x < 16; ++x) {
      const bool tab = y >= 2 && y <= 4 && x >= 1 && x <= 6;
      const bool body = y >= 4 && y <= 13 && x >= 1 && x <= 14;
      std::uint32_t pixel = 0;
      if (tab || body) {
        const bool edge = x == 1 || x == 14 || y == 13 || (tab && (y == 2 || x == 6)) || (!tab && y == 4);
        pixel = edge ? 0x806000 : 0xF0C850;
        // The mask's bits run from the most significant of each byte.
        mask_rows[y] = static_cast<WORD>(mask_rows[y] & ~(x < 8 ? (0x80 >> x) : (0x8000 >> (x - 8))));
      }
      pixels[y * 16 + x] = pixel;
    }
  }
  HBITMAP mask = ::CreateBitmap(16, 16, 1, 1, mask_rows);
  ICONINFO icon_info = {TRUE, 0, 0, mask, colour};
  HICON icon = mask ? ::CreateIconIndirect(&icon_info) : nullptr;
  if (mask) ::DeleteObject(mask);
  ::DeleteObject(colour);
  return icon;
}

}  // namespace setup::win32
