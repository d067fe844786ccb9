#pragma once
// A measuring aid for the program's start, off unless the environment
// variable QUILLMERE_TRACE_START is set (bench/browse/startup_bench sets
// it; a user never meets it). Then the program writes one line per moment
// of its start on standard error,
//   quillmere-trace: <what> <CLOCK_MONOTONIC ns> <ms since main()>
// from main() through the frame's first paint to the browse's first painted
// rows. From the first rows on, a 5 ms timer watches the window thread's
// event loop: each gap over 50 ms gets a line naming the key pressed before
// it; when the first open's key check (run in the background) ends, a line
// gives the longest gap while it ran and the peak resident size, and when
// the frame closes, one gives the same for the time after the check. The
// variable's value is a comma-separated list of what to do beside:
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
