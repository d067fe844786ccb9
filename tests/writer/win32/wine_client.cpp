// A 32-bit Windows program that uses TABULON.DLL as a Windows caller does:
// it loads the library, finds every operation by its decorated name,
// checks that VMT$EXCELWRITE holds them in slot order and TYPE$EXCELWRITE
// describes the class, and writes the sheet of every_record.h.
// Usage: wine_client.exe FILE.xls   (prints "ok" or the failures)
#include <windows.h>

#include "every_record.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::printf("usage: wine_client FILE.xls\n");
        return 2;
    }
    HMODULE library = LoadLibraryA("TABULON.DLL");
    if (!library) {
        std::printf("FAIL LoadLibrary(TABULON.DLL): error %lu\n", GetLastError());
        return 1;
    }
    void *entries[16];
    for (int i = 0; i < 16; ++i) {
        entries[i] = reinterpret_cast<void *>(GetProcAddress(library, kEntryNames[i]));
        if (!entries[i]) {
            std::printf("FAIL GetProcAddress(%s)\n", kEntryNames[i]);
            ++every_record::failures;
        }
    }
    auto *vmt = reinterpret_cast<void *const *>(GetProcAddress(library, "VMT$EXCELWRITE"));
    auto *type = reinterpret_cast<const TabulonType *>(GetProcAddress(library, "TYPE$EXCELWRITE"));
    every_record::expect(vmt != nullptr, "GetProcAddress(VMT$EXCELWRITE)");
    every_record::expect(type != nullptr, "GetProcAddress(TYPE$EXCELWRITE)");
    if (every_record::failures != 0)
        return 1;
    for (int slot = 0; slot < 15; ++slot) {
        if (vmt[slot] != entries[kSlotEntries[slot]]) {
            std::printf("FAIL VMT$EXCELWRITE slot %d is not %s\n", slot, kEntryNames[kSlotEntries[slot]]);
            ++every_record::failures;
        }
    }
    every_record::expect(type->vmt == vmt, "TYPE$EXCELWRITE points at VMT$EXCELWRITE");

    TabulonEntries e;
    static_assert(sizeof e == sizeof entries, "one pointer per entry point");
    std::memcpy(&e, entries, sizeof e);
    every_record::writeSheet(e, *type, argv[1]);
    FreeLibrary(library);
    if (every_record::failures != 0)
        return 1;
    std::printf("ok\n");
    return 0;
}
