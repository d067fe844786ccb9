#pragma once

namespace qm {

// Outcome of a file operation. Messages have already been shown through the
// error manager where the operation shows them.
enum class FileResult { Ok, EndOfFile, Cancelled, Failed };

} // namespace qm
