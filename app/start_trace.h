#pragma once
// A measuring aid for the program's start, off unless the environment
// variable QUILLMERE_TRACE_START is set (bench/browse/startup_bench sets
// it; a user never meets it). Then the program writes one line per moment
// of its start on standard error,
//   quillmere-trace: <what> <CLOCK_MONOTONIC ns> <ms since main()>
// from main() through the frame's first paint to the browse's first painted
// rows, and while the first open's key check runs in the background it
// measures the window thread's event loop with a 5 ms timer: when the check
// ends it writes the longest gap between two ticks and the peak resident
// size. The variable's value is a comma-separated list of what to do beside:
//   browse   start Browsepeople once the frame has painted (as the menu does)
//   quit     close the frame once the browse has painted rows and the key
//            check has ended

namespace qm {

namespace start_trace {

// Notes the moment main() begins; the first call to anything here does too.
void begin();
bool enabled();
// Writes the line for `what` (when enabled).
void mark(const char *what);
// Once the QApplication exists: watches the first paints and the event loop.
void watchApplication();

} // namespace start_trace
} // namespace qm
