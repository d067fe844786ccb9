#include "app/frame_commands.h"
#include "app/procedure_names.h"

#include "framework/ui/window/procedure_window.h"
#include "framework/ui/window/procedures.h"

namespace qm {

const QList<MenuEntry> &menuEntries()
{
    using namespace FrameCommand;
    static const QList<MenuEntry> entries = {
        {FileMenu, "?FILEMENU", "&File", "", 0, true, false},
        {PrintSetup, "?PRINTSETUP", "&Print Setup ...", "Setup printer", FileMenu, false, false},
        {Exit, "?EXIT", "E&xit", "Exit this application", FileMenu, false, true},
        {EditMenu, "?EDITMENU", "&Edit", "", 0, true, false},
        {Cut, "?CUT", "Cu&t", "Remove item to Windows Clipboard", EditMenu, false, false},
        {Copy, "?COPY", "&Copy", "Copy item to Windows Clipboard", EditMenu, false, false},
        {Paste, "?PASTE", "&Paste", "Paste contents of Windows Clipboard", EditMenu, false, false},
        {ExcelExport, "?EXCELEXPORT", "&Excel Export", "", 0, false, false, ProcedureName::ExcelExport},
        {BrowseMenu, "?BROWSEMENU", "&Browse", "", 0, true, false},
        {BrowsePeople, "?BROWSEPEOPLE", "Browse the people file", "Browse people", BrowseMenu, false, false, ProcedureName::BrowsePeople},
        {ReportMenu, "?REPORTMENU", "&Reports", "Report data", 0, true, false},
        {PrintPeople, "?PRINTPEOPLE", "Report the people file", "", ReportMenu, true, false},
        {PrintByKeyId, "?PRINTPEO:KEYID", "New Style Report", "Print ordered by the PEO:KeyId key", PrintPeople, false, false, ProcedureName::PrintByKeyId},
        {PrintByLastName, "?PRINTPEO:KEYLASTNAME", "Print by PEO:KeyLastName key", "Print ordered by the PEO:KeyLastName key", PrintPeople, false, false, ProcedureName::PrintByLastName},
        {WindowMenu, "?WINDOWMENU", "&Window", "Create and Arrange windows", 0, true, false},
        {Tile, "?TILE", "T&ile", "Make all open windows visible", WindowMenu, false, false},
        {Cascade, "?CASCADE", "&Cascade", "Stack all open windows", WindowMenu, false, false},
        {Arrange, "?ARRANGE", "&Arrange Icons", "Align all window icons", WindowMenu, false, false},
        {HelpMenu, "?HELPMENU", "&Help", "Windows Help", 0, true, false},
        {HelpIndex, "?HELPINDEX", "&Contents", "View the contents of the help file", HelpMenu, false, false},
        {HelpSearch, "?HELPSEARCH", "&Search for Help On...", "Search for help on a subject", HelpMenu, false, false},
        {HelpOnHelp, "?HELPONHELP", "&How to Use Help", "How to use Windows Help", HelpMenu, false, false},
    };
    return entries;
}

const MenuEntry *menuEntry(int number)
{
    for (const MenuEntry &e : menuEntries())
        if (e.number == number)
            return &e;
    return nullptr;
}

QString procedureOf(int number)
{
    const MenuEntry *e = menuEntry(number);
    return e && e->procedure ? QString::fromLatin1(e->procedure) : QString();
}

const QList<ToolbarEntry> &toolbarEntries()
{
    using namespace ToolButton;
    static const QList<ToolbarEntry> entries = {
        {Top, "?TOOLBAR:TOP", ":/icons/vcrfirst.svg", false},
        {PageUp, "?TOOLBAR:PAGEUP", ":/icons/vcrprior.svg", false},
        {Up, "?TOOLBAR:UP", ":/icons/vcrup.svg", false},
        {Locate, "?TOOLBAR:LOCATE", ":/icons/find.svg", false},
        {Down, "?TOOLBAR:DOWN", ":/icons/vcrdown.svg", false},
        {PageDown, "?TOOLBAR:PAGEDOWN", ":/icons/vcrnext.svg", false},
        {Bottom, "?TOOLBAR:BOTTOM", ":/icons/vcrlast.svg", false},
        {Select, "?TOOLBAR:SELECT", ":/icons/mark.svg", true},
        {Insert, "?TOOLBAR:INSERT", ":/icons/insert.svg", false},
        {Change, "?TOOLBAR:CHANGE", ":/icons/edit.svg", false},
        {Delete, "?TOOLBAR:DELETE", ":/icons/delete.svg", false},
        {History, "?TOOLBAR:HISTORY", ":/icons/ditto.svg", true},
        {Help, "?TOOLBAR:HELP", ":/icons/help.svg", false},
    };
    return entries;
}

} // namespace qm
