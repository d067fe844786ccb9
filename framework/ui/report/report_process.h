#pragma once
// What a report manager reads its records through: a run over a file that
// positions before the first record, reads one record at a time, counts the
// records read and tells the percentage done. The file side (which records,
// in which order, through which filter) belongs to the caller.

#include "framework/core/file_result.h"

#include <QString>
#include <functional>

namespace qm {

class ReportProcess {
public:
    virtual ~ReportProcess() = default;

    // Positions before the first record; the count of records read and the
    // percentage go back to 0. False (errorText() says why) when the run
    // cannot start.
    virtual bool reset() = 0;
    // Reads the next record. EndOfFile after the last one.
    virtual FileResult next() = 0;
    virtual int recordsRead() const = 0;
    virtual QString errorText() const = 0;
    // Called with the new percentage whenever it changes after a read.
    virtual void setPercentListener(std::function<void(int)> listener) = 0;

    static QString percentText(int percent); // "40% Complete"
};

} // namespace qm
