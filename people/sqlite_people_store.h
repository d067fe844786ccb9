#pragma once
// The people table in the SQLite file "PEOPLE.sqlite" (or the file set with
// setPath()), through the framework's file manager: the store the program
// uses unless it is given a server.

#include "people/people_store_interface.h"

#include <memory>

namespace qm {

class FileManager;

class SqlitePeopleStore final : public PeopleStore {
public:
    SqlitePeopleStore();
    ~SqlitePeopleStore() override;

    // Only before the first open.
    void setPath(const QString &path);
    QString path() const;
    FileManager &fileManager();

    QString describe() const override;
    bool open() override;
    void close() override;
    int useCount() const override;
    bool isReadOnly() const override;
    PeopleRecord &buffer() override;
    std::int64_t count(const std::vector<PeopleCondition> &conditions) override;
    FileResult fetch(std::int64_t position) override;
    std::optional<PeopleRecord> read(std::int64_t position) override;
    FileResult reserveNextId(std::int64_t *position) override;
    FileResult insert(std::int64_t *position) override;
    void cancelPrimed() override;
    void cancelPrimed(std::int64_t position) override;
    bool hasReservedRow() const override;
    FileResult change(std::int64_t position, const PeopleRecord &asRead) override;
    FileResult remove(std::int64_t position) override;
    std::unique_ptr<PeopleReader> reader(PeopleSelection selection) override;
    std::unique_ptr<PeopleParts> readInParts(PeopleOrder order, int parts, std::int64_t runRows) override;
    // The index for "contains" (see PeopleFile).
    bool isTextIndexComplete() const;
    bool waitForTextIndex() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A reading of the file: one statement stepping along the chosen index, on
// a connection of its own.
class SqlitePeopleReader final : public PeopleReader {
public:
    explicit SqlitePeopleReader(PeopleSelection selection);
    ~SqlitePeopleReader() override;
    FileResult next(StoredPerson &out) override;
    FileResult nextView(PeopleRowView &out) override;
    void setQuiet(bool quiet) override;
    QString errorText() const override;
    void setKeyCheck(bool check) override;
    bool foundDamagedKey() const override;
    bool readsThroughTextIndex(std::int64_t *candidates) override;
    void setCancelFlag(const std::atomic<bool> *cancelled) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qm
