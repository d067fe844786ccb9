#pragma once
// What narrows the browse, for the frame's status bar: the text typed into
// the filter locator and the query in force. "no matching people" says that
// the list is empty because of them, not because the file is.

#include "framework/ui/browse/qbe_manager.h"

#include <QString>

namespace qm {

struct BrowseNarrowing {
    QString locatorText;   // typed on the last-name tab (upper case), empty: none
    QbeQuery query;        // the query in force, empty: none
    bool listEmpty = false;

    bool isNarrowed() const { return !locatorText.isEmpty() || !query.isEmpty(); }
};

// The section's short text: "" when nothing narrows the list; "no matching
// people" when the list is empty because of it; otherwise what narrows it
// ("Name has "MI"", "Query", both).
QString narrowingSummary(const BrowseNarrowing &narrowing);
// The whole story, for the section's tool tip ("Last name contains "MI";
// query: Gender Equals "F"").
QString narrowingDetails(const BrowseNarrowing &narrowing);

} // namespace qm
