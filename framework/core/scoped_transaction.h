#pragma once
// A scoped transaction, what the relation manager of a file is here: it
// frames changes and deletes of a file in a transaction of the driver and
// rolls back unless committed. The people file has no related files, so a
// transaction covers the one file; it waits a bounded time for other
// stations' locks.

#include "framework/core/file_manager.h"

#include <QString>

namespace qm {

class ScopedTransaction {
public:
    explicit ScopedTransaction(FileManager &file) : m_file(file) {}

    // Starts a write transaction, waiting at most timeoutMs for other
    // stations. Returns false (see errorText()) when it could not.
    bool begin(int timeoutMs);
    bool commit();
    void rollback();
    bool isActive() const { return m_active; }
    QString errorText() const { return m_errorText; }

    // Rolls back when it goes out of scope without commit().
    ~ScopedTransaction();
    ScopedTransaction(const ScopedTransaction &) = delete;
    ScopedTransaction &operator=(const ScopedTransaction &) = delete;

private:
    FileManager &m_file;
    bool m_active = false;
    QString m_errorText;
};

} // namespace qm
