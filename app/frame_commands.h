#pragma once
// The frame's commands: its menu entries, numbered from -1 downwards in menu
// order (the frame recognises its commands by these numbers), and its
// toolbar buttons 3001-3013.

#include <QList>
#include <QString>

namespace qm {

namespace FrameCommand {
constexpr int FileMenu = -1, PrintSetup = -2, Exit = -3, EditMenu = -4, Cut = -5, Copy = -6,
              Paste = -7, ExcelExport = -8, BrowseMenu = -9, BrowsePeople = -10,
              ReportMenu = -11, PrintPeople = -12, PrintByKeyId = -13, PrintByLastName = -14,
              WindowMenu = -15, Tile = -16, Cascade = -17, Arrange = -18, HelpMenu = -19,
              HelpIndex = -20, HelpSearch = -21, HelpOnHelp = -22;
}

// One entry of the menu bar. `parent` is the number of the menu it sits in
// (0 for the menu bar itself); a separator precedes an entry with
// `separatorBefore`; `procedure` names the procedure the entry starts.
struct MenuEntry {
    int number;
    const char *control;     // "?PRINTSETUP"
    const char *text;        // "&Print Setup ..."
    const char *statusText = "";       // shown while highlighted; empty for none
    int parent = 0;                    // the menu it is in; 0 for the menu bar
    bool isMenu = false;
    bool separatorBefore = false;
    const char *procedure = nullptr;   // "Browsepeople"; null for none
};

// The menu bar in order.
const QList<MenuEntry> &menuEntries();
const MenuEntry *menuEntry(int number);

// The procedure a menu entry starts, or empty.
QString procedureOf(int number);

// One toolbar button: its number, control name, icon resource and whether a
// gap precedes it.
struct ToolbarEntry {
    int number;
    const char *control;   // "?TOOLBAR:TOP"
    const char *icon;      // ":/icons/vcrfirst.svg"
    bool gapBefore = false;   // a gap before the button
};

// The toolbar in order, left to right.
const QList<ToolbarEntry> &toolbarEntries();

} // namespace qm
