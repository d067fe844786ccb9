#pragma once
namespace qm {
// Registers Browsepeople with the frame.
void registerBrowseProcedure();
}
