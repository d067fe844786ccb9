/*
 * Keeps one write transaction on the file's connection, with m_active recording whether a COMMIT
 * or ROLLBACK is still owed.
 */
#include "framework/core/scoped_transaction.h"

#include <sqlite3.h>

namespace qm {

bool ScopedTransaction::begin(int timeoutMs)
{
    SqliteConnection &db = m_file.connection();
    if (!db.isOpen()) {
        m_errorText = QStringLiteral("the file is not open");
        return false;
    }
    const int previous = db.busyTimeout();
    db.setBusyTimeout(timeoutMs);
    const int rc = db.exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        m_errorText = db.errorText();
    // Put back whether or not BEGIN worked, so timeoutMs bounds that statement alone.
    db.setBusyTimeout(previous);
    m_active = rc == SQLITE_OK;
    return m_active;
}

bool ScopedTransaction::commit()
{
    if (!m_active)
        return false;
    SqliteConnection &db = m_file.connection();
    if (db.exec("COMMIT") != SQLITE_OK) {
        m_errorText = db.errorText();
        // A COMMIT refused as busy leaves the transaction open. The message is saved first, since
        // ROLLBACK replaces the connection's last error.
        rollback();
        return false;
    }
    m_active = false;
    return true;
}

void ScopedTransaction::rollback()
{
    if (m_active) {
        m_file.connection().exec("ROLLBACK");
        m_active = false;
    }
}

ScopedTransaction::~ScopedTransaction()
{
    rollback();
}

} // namespace qm
