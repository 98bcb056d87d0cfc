// The main window's table; see Form1Layout.h. Texts are the system's own,
// misspellings included.
#include "setup/Form1Layout.h"

#include <array>

#include "setup/Unit1.h"

namespace setup {

namespace {

using enum Control;
using enum ControlKind;

constexpr TFont kFormFont = {"Arial", 11};
constexpr TFont kTitleFont = {"Times New Roman", 23, true, true};
constexpr TFont kBoldFont = {"Arial", 13, true};

// Top of each scheme option's row; the box is at left 120, its caption at 139.
constexpr int kRow1 = 74;
constexpr int kRow2 = 90;
constexpr int kRow3 = 106;
constexpr int kRow4 = 122;
constexpr int kRow5 = 138;

constexpr std::array<TControlSpec, kControlCount> kForm1 = {{
    {.Id = Window, .Name = "Form1", .Kind = Form, .Parent = Window, .Width = 355, .Height = 243,
     .Caption = "Velmora v1.41", .Resource = "ICON", .Font = kFormFont, .TransparentColour = kMagenta},

    // --- The welcome page ----------------------------------------------------------
    {.Id = Panel4, .Name = "Panel4", .Kind = Panel, .Parent = Window, .Width = 355, .Height = 243,
     .Bevel = BevelStyle::Raised},
    {.Id = Image2, .Name = "Image2", .Kind = Picture, .Parent = Panel4, .Left = 1, .Top = 1, .Width = 353,
     .Height = 241, .Resource = "BACKGROUND", .Align = TAlign::Client},
    {.Id = Bevel1, .Name = "Bevel1", .Kind = Bevel, .Parent = Panel4, .Left = 8, .Top = 8, .Width = 337,
     .Height = 225, .Bevel = BevelStyle::LoweredFrame},
    {.Id = Bevel2, .Name = "Bevel2", .Kind = Bevel, .Parent = Panel4, .Left = 33, .Top = 25, .Width = 289,
     .Height = 50, .Bevel = BevelStyle::RaisedBox},
    {.Id = Label8, .Name = "Label8", .Kind = Label, .Parent = Panel4, .Left = 53, .Top = 40,
     .Caption = "Installation Velmora", .Font = kTitleFont, .AutoSize = true},
    {.Id = RxLabel1, .Name = "RxLabel1", .Kind = Label, .Parent = Panel4, .Left = 25, .Top = 99,
     .Caption = "         This wizzard will help you to install \r\n"
                "Velmora  on your computer.Press Next \r\n"
                "             to continue,  or Cancel to exit. ",
     .Font = kBoldFont, .Colour = kNavy, .AutoSize = true},
    // The readme paragraph is an asset of the product, a resource.
    {.Id = RxLabel4, .Name = "RxLabel4", .Kind = Label, .Parent = Panel4, .Left = 22, .Top = 86, .Width = 315,
     .Height = 99, .Resource = "README", .Visible = false, .WordWrap = true},
    {.Id = RxSpeedButton2, .Name = "RxSpeedButton2", .Kind = SpeedButton, .Parent = Panel4, .Left = 74, .Top = 192,
     .Width = 65, .Height = 25, .Caption = "&Readme", .Colour = kNavy, .OnClick = &TForm1::Button2Click},
    {.Id = RxSpeedButton1, .Name = "RxSpeedButton1", .Kind = SpeedButton, .Parent = Panel4, .Left = 146, .Top = 192,
     .Width = 65, .Height = 25, .Caption = "&Next >", .Colour = kNavy, .OnClick = &TForm1::Button1Click},
    {.Id = RxSpeedButton3, .Name = "RxSpeedButton3", .Kind = SpeedButton, .Parent = Panel4, .Left = 218, .Top = 192,
     .Width = 65, .Height = 25, .Caption = "&Cancel", .Colour = kNavy, .OnClick = &TForm1::Button3Click},
    {.Id = RxSpeedButton7, .Name = "RxSpeedButton7", .Kind = SpeedButton, .Parent = Panel4, .Left = 146, .Top = 192,
     .Width = 65, .Height = 25, .Caption = "OK", .Colour = kNavy, .Visible = false,
     .OnClick = &TForm1::RxSpeedButton7Click},

    // --- The page of PageState 2, 3 and 1000, hidden at first ---------------------
    {.Id = Panel2, .Name = "Panel2", .Kind = Panel, .Parent = Window, .Width = 355, .Height = 243,
     .Bevel = BevelStyle::Lowered, .Visible = false},
    // The folder page.
    {.Id = PageFrame, .Name = "PageFrame", .Kind = Bevel, .Parent = Panel2, .Left = 16, .Top = 24, .Width = 321,
     .Height = 113, .Bevel = BevelStyle::LoweredFrame, .Visible = false},
    {.Id = Label7, .Name = "Label7", .Kind = Label, .Parent = Panel2, .Left = 32, .Top = 40,
     .Caption = "Folder to install Velmora", .Colour = kNavy, .Visible = false, .AutoSize = true},
    {.Id = Edit1, .Name = "Edit1", .Kind = FolderEdit, .Parent = Panel2, .Left = 32, .Top = 64, .Width = 289,
     .Height = 21, .Caption = "C:\\Program Files\\Velmora", .Visible = false,
     .OnButtonClick = &TForm1::Button4Click},
    {.Id = RxSpeedButton4, .Name = "RxSpeedButton4", .Kind = SpeedButton, .Parent = Panel2, .Left = 232, .Top = 96,
     .Width = 75, .Height = 25, .Caption = "&Browse", .Colour = kNavy, .Visible = false,
     .OnClick = &TForm1::Button4Click},
    {.Id = Label1, .Name = "Label1", .Kind = Label, .Parent = Panel2, .Left = 70, .Top = 160,
     .Caption = "Please quit all running copies of Velmora\r\n"
                "        before continuing with this instalation",
     .Visible = false, .AutoSize = true},
    {.Id = VB1, .Name = "VB1", .Kind = SpeedButton, .Parent = Panel2, .Left = 102, .Top = 200, .Width = 75,
     .Height = 25, .Caption = "&Install", .Colour = kNavy, .Visible = false, .OnClick = &TForm1::Button5Click},
    {.Id = VB2, .Name = "VB2", .Kind = SpeedButton, .Parent = Panel2, .Left = 186, .Top = 200, .Width = 75,
     .Height = 25, .Caption = "&Cancel", .Colour = kNavy, .Visible = false, .OnClick = &TForm1::Button3Click},
    {.Id = G, .Name = "G", .Kind = Gauge, .Parent = Panel2, .Left = 48, .Top = 144, .Width = 257, .Height = 6,
     .Visible = false, .Max = 100},
    // The scheme page.
    {.Id = Label2, .Name = "Label2", .Kind = Label, .Parent = Panel2, .Left = 33, .Top = 43,
     .Caption = "Please choose type of interface, which you want to have", .Visible = false, .AutoSize = true},
    {.Id = Check1, .Name = "Check1", .Kind = CheckBox, .Parent = Panel2, .Left = 120, .Top = kRow1, .Width = 13,
     .Height = 13, .Visible = false, .OnMouseDown = &TForm1::Check1MouseDown, .OnMouseUp = &TForm1::Check1MouseDown},
    {.Id = Cap1, .Name = "Cap1", .Kind = Label, .Parent = Panel2, .Left = 139, .Top = kRow1,
     .Caption = "Windows Explorer", .Colour = kNavy, .Visible = false, .AutoSize = true,
     .OnMouseDown = &TForm1::Cap1MouseDown},
    {.Id = Check2, .Name = "Check2", .Kind = CheckBox, .Parent = Panel2, .Left = 120, .Top = kRow2, .Width = 13,
     .Height = 13, .Visible = false, .OnMouseDown = &TForm1::Check2MouseDown, .OnMouseUp = &TForm1::Check2MouseDown},
    {.Id = Cap2, .Name = "Cap2", .Kind = Label, .Parent = Panel2, .Left = 139, .Top = kRow2,
     .Caption = "Windows Commander", .Colour = kNavy, .Visible = false, .AutoSize = true,
     .OnMouseDown = &TForm1::Cap2MouseDown},
    {.Id = Check3, .Name = "Check3", .Kind = CheckBox, .Parent = Panel2, .Left = 120, .Top = kRow3, .Width = 13,
     .Height = 13, .Visible = false, .OnMouseDown = &TForm1::Check3MouseDown, .OnMouseUp = &TForm1::Check3MouseDown},
    {.Id = Cap3, .Name = "Cap3", .Kind = Label, .Parent = Panel2, .Left = 139, .Top = kRow3,
     .Caption = "Norton Commander", .Colour = kNavy, .Visible = false, .AutoSize = true,
     .OnMouseDown = &TForm1::Cap3MouseDown},
    {.Id = Check4, .Name = "Check4", .Kind = CheckBox, .Parent = Panel2, .Left = 120, .Top = kRow4, .Width = 13,
     .Height = 13, .Visible = false, .OnMouseDown = &TForm1::Check4MouseDown, .OnMouseUp = &TForm1::Check4MouseDown},
    {.Id = Cap4, .Name = "Cap4", .Kind = Label, .Parent = Panel2, .Left = 139, .Top = kRow4,
     .Caption = "Dos Navigator", .Colour = kNavy, .Visible = false, .AutoSize = true,
     .OnMouseDown = &TForm1::Cap4MouseDown},
    {.Id = Check5, .Name = "Check5", .Kind = CheckBox, .Parent = Panel2, .Left = 120, .Top = kRow5, .Width = 13,
     .Height = 13, .Visible = false, .Checked = true, .OnMouseDown = &TForm1::Check5MouseDown,
     .OnMouseUp = &TForm1::Check5MouseDown},
    {.Id = Cap5, .Name = "Cap5", .Kind = Label, .Parent = Panel2, .Left = 139, .Top = kRow5,
     .Caption = "Current (default)", .Colour = kNavy, .Visible = false, .AutoSize = true,
     .OnMouseDown = &TForm1::Cap5MouseDown},
    {.Id = RxSpeedButton8, .Name = "RxSpeedButton8", .Kind = SpeedButton, .Parent = Panel2, .Left = 148, .Top = 170,
     .Width = 65, .Height = 25, .Caption = "&Next", .Colour = kNavy, .Visible = false,
     .OnClick = &TForm1::RxSpeedButton8Click},
    // The finish page.
    {.Id = Image1, .Name = "Image1", .Kind = Picture, .Parent = Panel2, .Left = 165, .Top = 65, .Width = 32,
     .Height = 32, .Resource = "ICON", .Visible = false, .TransparentColour = kMagenta},
    {.Id = RxLabel3, .Name = "RxLabel3", .Kind = Label, .Parent = Panel2, .Left = 58, .Top = 110,
     .Caption = "Installation finnished successfully. \r\n"
                "  Now you can run Velmora.",
     .Font = kBoldFont, .Colour = kNavy, .Visible = false, .AutoSize = true},
    {.Id = CheckBox1, .Name = "CheckBox1", .Kind = CheckBox, .Parent = Panel2, .Left = 104, .Top = 146, .Width = 13,
     .Height = 13, .Visible = false, .Checked = true},
    {.Id = RxLabel6, .Name = "RxLabel6", .Kind = Label, .Parent = Panel2, .Left = 120, .Top = 146,
     .Caption = "&Run Velmora right now", .Colour = kNavy, .Visible = false, .AutoSize = true,
     .FocusControl = CheckBox1, .OnMouseDown = &TForm1::RxLabel6MouseDown},
    {.Id = RxSpeedButton6, .Name = "RxSpeedButton6", .Kind = SpeedButton, .Parent = Panel2, .Left = 150, .Top = 170,
     .Width = 65, .Height = 25, .Caption = "&OK", .Colour = kNavy, .Visible = false,
     .OnClick = &TForm1::Button3Click},
}};

constexpr bool RowsInIdOrder() {
  for (int i = 0; i < kControlCount; ++i)
    if (static_cast<int>(kForm1[static_cast<std::size_t>(i)].Id) != i) return false;
  return true;
}
static_assert(RowsInIdOrder(), "the table's rows must follow the order of Control");

}  // namespace

std::span<const TControlSpec> Form1Layout() { return kForm1; }

const TControlSpec& Spec(Control id) { return kForm1[static_cast<std::size_t>(id)]; }

}  // namespace setup
