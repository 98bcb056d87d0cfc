// The look of the wizard's controls; see Drawing.h.
#include "setup/win32/Drawing.h"

#include <algorithm>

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

SIZE LabelSize(const std::wstring& text, HFONT font, UINT format, int width) {
  HDC dc = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, font);
  RECT r = {0, 0, (format & DT_WORDBREAK) ? width : 0, 0};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
  // An empty text still has the height of a line.
  TEXTMETRICW metrics = {};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  return {r.right - r.left, std::max<LONG>(r.bottom - r.top, metrics.tmHeight)};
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
