// Marks what the Tabulon shared library exports. On ELF systems the library
// is built with hidden visibility and exports the ExcelWrite class itself;
// the Windows DLL exports through its .def file instead.
#pragma once

#if defined(_WIN32)
#define TABULON_API
#else
#define TABULON_API __attribute__((visibility("default")))
#endif
