// How each kind of the window's table looks, drawn with GDI into a device
// context: the panels' and frames' edges, the labels' text and the flat
// speed buttons. Where a control stands on a page, the page has drawn its
// backdrop (the face, the picture) before; these draw only what lies on it,
// with a transparent background.
#pragma once

#include <cstdint>
#include <string>

#include "setup/win32/WinApi.h"

namespace setup::win32 {

COLORREF ColourRef(std::uint32_t rgb);

// The 1-pixel edge of a panel (Raised or Lowered) around `bounds`.
void DrawPanelEdge(HDC dc, const RECT& bounds, BevelStyle style);
// A frame: an etched line (LoweredFrame) or a raised edge (RaisedBox).
void DrawBevel(HDC dc, const RECT& bounds, BevelStyle style);

// The DrawText format of a label: from the top left, line breaks kept,
// wrapped at the width when asked; "&" marks an accelerator only for a label
// that has a control to focus (as the table's FocusControl says).
UINT LabelFormat(bool word_wrap, bool has_accelerator);
void DrawLabel(HDC dc, const RECT& bounds, const std::wstring& text, HFONT font, COLORREF colour, UINT format);
// The size a label of that text, font and format takes; `width` limits a
// word-wrapped one.
SIZE LabelSize(const std::wstring& text, HFONT font, UINT format, int width);

// A flat speed button: no edge at rest, a raised one under the mouse, a
// lowered one while held down; the caption (its "&" underlined) centred in
// `colour`, or in the system's colour for disabled text when disabled. A
// button with a glyph shows the glyph instead of text.
struct SpeedButtonLook {
  bool enabled = true;
  bool hot = false;
  bool pressed = false;
};
void DrawSpeedButton(HDC dc, const RECT& bounds, const std::wstring& caption, HFONT font, COLORREF colour,
                     HICON glyph, SpeedButtonLook look);

// A 16x16 folder icon of our own, for where the system has none to give.
// The caller destroys it.
HICON MakeFolderGlyph();

}  // namespace setup::win32
