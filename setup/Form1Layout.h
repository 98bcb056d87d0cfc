// The main window's stored form: every control of TForm1 with its kind,
// parent, bounds, texts, font, colour, first visibility and state, and the
// handlers its input is bound to. Both views build the window from this one
// table, so they cannot drift apart, and the logic reads the design sizes
// from it.
//
// The pages are not separate windows. Every control exists from the start;
// those of pages 2, 3 and 1000 sit hidden on Panel2, and a page change
// places them and shows or hides them (Unit1.cpp). The positions given here
// for those controls are where the page changes put them.
//
// Rows are in the order of Control, which is also the order of creation and
// so the order from bottom to top among the children of one parent: the
// background picture lies under everything, PageFrame under the folder
// page's controls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace setup {

class TForm1;

// The controls of the main window, named as the design names them. Window
// is the window itself (Form1).
enum class Control : int {
  Window,
  // The welcome page (PageState 1), with its readme view.
  Panel4,
  Image2,
  Bevel1,
  Bevel2,
  Label8,
  RxLabel1,
  RxLabel4,
  RxSpeedButton2,
  RxSpeedButton1,
  RxSpeedButton3,
  RxSpeedButton7,
  // The page of PageState 2 (folder), 3 (scheme) and 1000 (finish).
  Panel2,
  PageFrame,
  Label7,
  Edit1,
  RxSpeedButton4,
  Label1,
  VB1,
  VB2,
  G,
  Label2,
  Check1,
  Cap1,
  Check2,
  Cap2,
  Check3,
  Cap3,
  Check4,
  Cap4,
  Check5,
  Cap5,
  RxSpeedButton8,
  Image1,
  RxLabel3,
  CheckBox1,
  RxLabel6,
  RxSpeedButton6,
};
constexpr int kControlCount = static_cast<int>(Control::RxSpeedButton6) + 1;

// What a control is, and so how a view draws it.
enum class ControlKind {
  // The main window: a fixed-size dialog frame, centred on the screen, whose
  // client area is Width by Height; Caption is its caption, Resource its
  // icon, Font the font of every control. It previews every key.
  Form,
  // A panel filling a page, with a 1-pixel Raised or Lowered edge.
  Panel,
  // A picture (Resource: a BMP) drawn at its natural size from the
  // top-left corner, clipped to the control; pixels of TransparentColour
  // let the page show through.
  Picture,
  // A frame drawn over the page, transparent inside and to the mouse:
  // LoweredFrame (an etched line) or RaisedBox (a raised edge).
  Bevel,
  // Text without background on the page; AutoSize labels take the size of
  // their text, WordWrap ones wrap it within their width. A FocusControl
  // makes the "&" of the caption an accelerator that focuses that control.
  Label,
  // A flat, transparent button with Colour text and no focus of its own;
  // "&" in the caption marks its Alt accelerator, which clicks it.
  SpeedButton,
  // A 13x13 check box without caption, drawn as the classic sunken square
  // with its tick; the space bar toggles it when focused.
  CheckBox,
  // A one-line text field with a folder glyph at its right end; a click on
  // the glyph is the field's ButtonClick.
  FolderEdit,
  // A thin progress bar without text, from 0 to Max.
  Gauge,
};

enum class BevelStyle { None, Raised, Lowered, LoweredFrame, RaisedBox };

// Align Client: the control fills its parent's inside (within the parent's
// edge), also after it moves to another parent or the parent is resized.
enum class TAlign { None, Client };

struct TFont {
  const char* Name;  // the family; a view falls back to its like
  int Height;        // in pixels
  bool Bold = false;
  bool Italic = false;
};

// A handler of the main window, as the table binds it to a control's input.
using THandler = void (TForm1::*)();

// Colours are 0xRRGGBB.
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kNavy = 0x000080;
constexpr std::uint32_t kMagenta = 0xFF00FF;

struct TControlSpec {
  Control Id;
  const char* Name;  // the design's name; also the widget's object name
  ControlKind Kind;
  Control Parent;  // Window for the two pages; the window has itself
  int Left = 0;
  int Top = 0;
  int Width = 0;  // with Height, 0 for an AutoSize label
  int Height = 0;
  const char* Caption = "";  // the text; "&" marks an accelerator, "\r\n" breaks a line
  // A resource of the program (RCDATA): a Picture's bitmap, a Label's text
  // (UTF-8, in place of Caption), the Form's icon (a BMP). Null when none.
  const char* Resource = nullptr;
  TFont Font = {"Arial", 11};
  std::uint32_t Colour = kBlack;  // of the text
  BevelStyle Bevel = BevelStyle::None;
  TAlign Align = TAlign::None;
  bool Visible = true;
  bool Checked = false;
  bool AutoSize = false;
  bool WordWrap = false;
  std::optional<Control> FocusControl = std::nullopt;
  std::optional<std::uint32_t> TransparentColour = std::nullopt;
  int Max = 0;  // a gauge's full position
  // The handlers the control's input runs (TForm1::Input).
  THandler OnClick = nullptr;
  THandler OnMouseDown = nullptr;
  THandler OnMouseUp = nullptr;
  THandler OnButtonClick = nullptr;
};

// The table, one row per Control in its order.
std::span<const TControlSpec> Form1Layout();
// The row of one control.
const TControlSpec& Spec(Control id);

}  // namespace setup
