/*
 * Holds the frame's menu and toolbar as constant tables, with lookups from a command number to its
 * menu entry and to the procedure it runs. The menu is a flat list in which an entry names its
 * parent by number, so the tree exists only through those numbers. menuEntry searches that list,
 * and procedureOf builds on menuEntry.
 */
#include "app/frame_commands.h"
#include "app/procedure_names.h"

#include "framework/ui/window/procedure_window.h"
#include "framework/ui/window/procedures.h"

namespace qm {

// The list is built on the first call and lives until the program ends, so the reference, and the
// pointers menuEntry gives into it, stay valid.
const QList<MenuEntry> &menuEntries()
{
    using namespace FrameCommand;
    // Each parent stands before its children. An entry without a parent belongs to the top level:
    // Excel Export is there without being a menu and runs its procedure directly. PrintPeople is
    // both child and menu, so PrintByKeyId sits two levels down, under PrintPeople and then
    // ReportMenu. The designated fields must keep the order in which MenuEntry declares them, and
    // those left out take its defaults.
    static const QList<MenuEntry> entries = {
        {.number = FileMenu, .control = "?FILEMENU", .text = "&File", .isMenu = true},
        {.number = PrintSetup, .control = "?PRINTSETUP", .text = "&Print Setup ...", .statusText = "Setup printer", .parent = FileMenu},
        {.number = Exit, .control = "?EXIT", .text = "E&xit", .statusText = "Exit this application", .parent = FileMenu, .separatorBefore = true},
        {.number = EditMenu, .control = "?EDITMENU", .text = "&Edit", .isMenu = true},
        {.number = Cut, .control = "?CUT", .text = "Cu&t", .statusText = "Remove item to Windows Clipboard", .parent = EditMenu},
        {.number = Copy, .control = "?COPY", .text = "&Copy", .statusText = "Copy item to Windows Clipboard", .parent = EditMenu},
        {.number = Paste, .control = "?PASTE", .text = "&Paste", .statusText = "Paste contents of Windows Clipboard", .parent = EditMenu},
        {.number = ExcelExport, .control = "?EXCELEXPORT", .text = "&Excel Export", .procedure = ProcedureName::ExcelExport},
        {.number = BrowseMenu, .control = "?BROWSEMENU", .text = "&Browse", .isMenu = true},
        {.number = BrowsePeople, .control = "?BROWSEPEOPLE", .text = "Browse the people file", .statusText = "Browse people", .parent = BrowseMenu, .procedure = ProcedureName::BrowsePeople},
        {.number = ReportMenu, .control = "?REPORTMENU", .text = "&Reports", .statusText = "Report data", .isMenu = true},
        {.number = PrintPeople, .control = "?PRINTPEOPLE", .text = "Report the people file", .parent = ReportMenu, .isMenu = true},
        {.number = PrintByKeyId, .control = "?PRINTPEO:KEYID", .text = "New Style Report", .statusText = "Print ordered by the PEO:KeyId key", .parent = PrintPeople, .procedure = ProcedureName::PrintByKeyId},
        {.number = PrintByLastName, .control = "?PRINTPEO:KEYLASTNAME", .text = "Print by PEO:KeyLastName key", .statusText = "Print ordered by the PEO:KeyLastName key", .parent = PrintPeople, .procedure = ProcedureName::PrintByLastName},
        {.number = WindowMenu, .control = "?WINDOWMENU", .text = "&Window", .statusText = "Create and Arrange windows", .isMenu = true},
        {.number = Tile, .control = "?TILE", .text = "T&ile", .statusText = "Make all open windows visible", .parent = WindowMenu},
        {.number = Cascade, .control = "?CASCADE", .text = "&Cascade", .statusText = "Stack all open windows", .parent = WindowMenu},
        {.number = Arrange, .control = "?ARRANGE", .text = "&Arrange Icons", .statusText = "Align all window icons", .parent = WindowMenu},
        {.number = HelpMenu, .control = "?HELPMENU", .text = "&Help", .statusText = "Windows Help", .isMenu = true},
        {.number = HelpIndex, .control = "?HELPINDEX", .text = "&Contents", .statusText = "View the contents of the help file", .parent = HelpMenu},
        {.number = HelpSearch, .control = "?HELPSEARCH", .text = "&Search for Help On...", .statusText = "Search for help on a subject", .parent = HelpMenu},
        {.number = HelpOnHelp, .control = "?HELPONHELP", .text = "&How to Use Help", .statusText = "How to use Windows Help", .parent = HelpMenu},
    };
    return entries;
}

// Gives the first entry with the number, so numbers must be unique for later ones to be found;
// null when there is none, which callers must test.
const MenuEntry *menuEntry(int number)
{
    for (const MenuEntry &e : menuEntries())
        if (e.number == number)
            return &e;
    return nullptr;
}

// An empty result covers both an unknown number and an entry that names no procedure, such as Cut
// or Tile. PrintByKeyId gives the name held in ProcedureName::PrintByKeyId.
QString procedureOf(int number)
{
    const MenuEntry *e = menuEntry(number);
    return e && e->procedure ? QString::fromLatin1(e->procedure) : QString();
}

const QList<ToolbarEntry> &toolbarEntries()
{
    using namespace ToolButton;
    // gapBefore on Select and History splits the row into groups of 7, 4 and 2 buttons. The icon
    // paths start with ":/", so they are read from the resources built into the program, and a
    // renamed icon must be changed there too.
    static const QList<ToolbarEntry> entries = {
        {.number = Top, .control = "?TOOLBAR:TOP", .icon = ":/icons/vcrfirst.svg"},
        {.number = PageUp, .control = "?TOOLBAR:PAGEUP", .icon = ":/icons/vcrprior.svg"},
        {.number = Up, .control = "?TOOLBAR:UP", .icon = ":/icons/vcrup.svg"},
        {.number = Locate, .control = "?TOOLBAR:LOCATE", .icon = ":/icons/find.svg"},
        {.number = Down, .control = "?TOOLBAR:DOWN", .icon = ":/icons/vcrdown.svg"},
        {.number = PageDown, .control = "?TOOLBAR:PAGEDOWN", .icon = ":/icons/vcrnext.svg"},
        {.number = Bottom, .control = "?TOOLBAR:BOTTOM", .icon = ":/icons/vcrlast.svg"},
        {.number = Select, .control = "?TOOLBAR:SELECT", .icon = ":/icons/mark.svg", .gapBefore = true},
        {.number = Insert, .control = "?TOOLBAR:INSERT", .icon = ":/icons/insert.svg"},
        {.number = Change, .control = "?TOOLBAR:CHANGE", .icon = ":/icons/edit.svg"},
        {.number = Delete, .control = "?TOOLBAR:DELETE", .icon = ":/icons/delete.svg"},
        {.number = History, .control = "?TOOLBAR:HISTORY", .icon = ":/icons/ditto.svg", .gapBefore = true},
        {.number = Help, .control = "?TOOLBAR:HELP", .icon = ":/icons/help.svg"},
    };
    return entries;
}

} // namespace qm
