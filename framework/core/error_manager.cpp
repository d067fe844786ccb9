/*
 * Turns a message id and its values into a shown message and an answer, and carries out the
 * program's fatal end. throwMessage() looks the id up in a fixed table, expands title and text,
 * asks the presenter (or logs a warning when none is set) and fits the reply to the message's
 * kind. A fatal message then goes on to fatalExit(), which runs the registered hooks and the
 * handler. The changing data sits in one shared state behind a mutex that is not recursive, so
 * presenters, hooks and handlers are called with it released.
 */
#include "framework/core/error_manager.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace qm {

namespace {

const QString kFatalSuffix = QStringLiteral("  Press OK to end this application");

// Entries are found by msg, not by position, so their order in the table is free. The number is
// independent of the enum's value: NoRecords carries 22 although it is the 17th enumerator.
struct CatalogueEntry {
    Msg msg;
    int number;
    const char *title;
    const char *text;
    MessageKind kind;
};

// The catalogue. Texts are shown exactly as written here.
const CatalogueEntry kCatalogue[] = {
    {Msg::FileCreationError, 1, "File Creation Error",
     "Error: (%ErrorText) creating %File.", MessageKind::Fatal},
    {Msg::FileAccessError, 2, "File Access Error",
     "File %File could not be opened.  Error: %ErrorText.", MessageKind::Fatal},
    {Msg::AccessDenied, 3, "Access Denied",
     "Could not get write access to %File so trying read-only.", MessageKind::Notice},
    {Msg::InvalidKey, 4, "Invalid Key",
     "%File key file is invalid. Key must be rebuilt.", MessageKind::Notice},
    {Msg::KeyNotBuilt, 5, "Key was not built",
     "Error: (%ErrorText) repairing key for %File.", MessageKind::Fatal},
    {Msg::RecordRetrievalError, 6, "Record Retrieval Error",
     "Error: (%ErrorText) attempting to access a record from the %File file.  Returning to previous window.",
     MessageKind::Notice},
    {Msg::RecordNotRead, 7, "Record not read",
     "A record held by another station was encountered reading from the %File file.", MessageKind::Notice},
    {Msg::AutoIncrementError, 8, "Auto Increment Error",
     "Attempts to automatically number this record have failed.|File: %File|Error: %ErrorText.|Try Again?",
     MessageKind::Question},
    {Msg::DuplicateKeyError, 9, "Duplicate Key Error",
     "Adding this record creates a duplicate entry for the key: %Message", MessageKind::Notice},
    {Msg::RecordInsertError, 10, "Record Insert Error",
     "An error was experienced during the creation of a record.|File: %File|Error: %ErrorText.",
     MessageKind::Notice},
    {Msg::RecordChangedByOther, 11, "Record Was Not Updated",
     "This record was changed by another station.", MessageKind::Notice},
    {Msg::RecordNotUpdated, 12, "Record was not updated",
     "An error (%ErrorText) was experienced when making changes to the %File file.", MessageKind::Notice},
    {Msg::ConfirmDelete, 13, "Confirm Delete",
     "Are you sure you want to delete the highlighted record?", MessageKind::Question},
    {Msg::TransactionCancelled, 14, "Transaction cancelled",
     "Error: (%ErrorText) attempting to frame the transaction on %File.", MessageKind::Notice},
    {Msg::RecordNotDeleted, 15, "Record was not deleted",
     "An error (%ErrorText) was experienced when deleting a record from the %File file.", MessageKind::Notice},
    {Msg::RecordDeleteError, 16, "Record Delete Error",
     "An error was experienced deleting this record. Do you want to try to delete it again?",
     MessageKind::Question},
    {Msg::NoRecords, 22, "No Records", "There are no records available to process.", MessageKind::Notice},
    {Msg::UnsupportedQbeColumn, 23, "Unsupported QBE Column",
     "The saved QBE column, %Field is not supported. It will be dropped from the query.", MessageKind::Notice},
    {Msg::SaveRecord, 24, "Save Record", "Do you want to save the changes to this record?",
     MessageKind::QuestionWithCancel},
    {Msg::KeysRebuilt, 25, "Keys Rebuilt",
     "The keys of %File were rebuilt for this version of the program. No record was changed.", MessageKind::Notice},
    {Msg::PlainNotice, 0, "%Field", "%Message", MessageKind::Notice},
    {Msg::PlainNoticeWithoutIcon, 0, "%Field", "%Message", MessageKind::NoticeWithoutIcon},
};

struct ExitHook {
    int id;
    ErrorManager::Hook hook;
};

// The answer assumed when no presenter is installed: Yes for both kinds of question, Ok for the
// rest.
Answer defaultAnswer(MessageKind kind)
{
    return kind == MessageKind::Question || kind == MessageKind::QuestionWithCancel ? Answer::Yes : Answer::Ok;
}

} // namespace

struct ErrorManager::State {
    mutable QMutex mutex;
    MessagePresenter *presenter = nullptr;
    QStringList procedures;
    QString fileName = QStringLiteral("people");
    std::vector<ExitHook> hooks;
    // Starts at 1, so 0 is never a valid id and a holder can use it for "no hook", as
    // DragFullWindowsGuard does.
    int nextHookId = 1;
    Hook fatalHandler;
    bool fatalEnded = false;
};

ErrorManager &ErrorManager::instance()
{
    static ErrorManager manager;
    return manager;
}

// Built on first use, so other static objects can call the error manager during start-up. It is
// reachable from const methods because they too have to lock the mutex.
ErrorManager::State &ErrorManager::state() const
{
    static State s;
    return s;
}

MessageText ErrorManager::entry(Msg msg)
{
    for (const CatalogueEntry &e : kCatalogue) {
        if (e.msg == msg)
            return {e.number, QString::fromLatin1(e.title), QString::fromLatin1(e.text), e.kind};
    }
    // An id without a table entry gives number 0, empty texts and the kind Notice.
    return {};
}

void ErrorManager::setPresenter(MessagePresenter *presenter)
{
    QMutexLocker lock(&state().mutex);
    state().presenter = presenter;
}

// The lock covers only the reading of the pointer. The caller uses it afterwards, so a presenter
// must stay alive until a message it is showing has returned.
MessagePresenter *ErrorManager::presenter() const
{
    QMutexLocker lock(&state().mutex);
    return state().presenter;
}

void ErrorManager::setProcedure(const QString &name)
{
    QMutexLocker lock(&state().mutex);
    state().procedures.append(name);
}

void ErrorManager::clearProcedure()
{
    QMutexLocker lock(&state().mutex);
    if (!state().procedures.isEmpty())
        state().procedures.removeLast();
}

void ErrorManager::clearProcedure(const QString &name)
{
    QMutexLocker lock(&state().mutex);
    // Searches from the end, so windows may close out of order and the innermost of equal names
    // goes first: with Main, Browse, Main on the stack, clearing "Main" leaves Main, Browse.
    const qsizetype at = state().procedures.lastIndexOf(name);
    if (at >= 0)
        state().procedures.removeAt(at);
}

QString ErrorManager::procedure() const
{
    QMutexLocker lock(&state().mutex);
    return state().procedures.isEmpty() ? QString() : state().procedures.last();
}

void ErrorManager::setFileName(const QString &name)
{
    QMutexLocker lock(&state().mutex);
    state().fileName = name;
}

QString ErrorManager::fileName() const
{
    QMutexLocker lock(&state().mutex);
    return state().fileName;
}

// Copies the text from left to right, replacing as it goes. With errorText "5", an empty file and
// the file name "people", "Error: (%ErrorText) creating %File." becomes "Error: (5) creating
// people."
QString ErrorManager::expand(const QString &text, const MessageArgs &args) const
{
    // Taken once as a copy, so one expansion uses the same file name throughout even if another
    // thread changes it meanwhile.
    const QString file = args.file.isEmpty() ? fileName() : args.file;
    // One pass over the text, so that a value holding "%File" or "|" is shown
    // as it is instead of being expanded again.
    const std::pair<QLatin1StringView, const QString *> placeholders[] = {
        {QLatin1StringView("%ErrorText"), &args.errorText},
        {QLatin1StringView("%Message"), &args.message},
        {QLatin1StringView("%Field"), &args.field},
        {QLatin1StringView("%File"), &file},
    };
    QString out;
    out.reserve(text.size() + 32);
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c == u'|') {
            out += u'\n';
            ++i;
            continue;
        }
        if (c == u'%') {
            bool replaced = false;
            for (const auto &[name, value] : placeholders) {
                // Matches by prefix and case: "%Files" gives the file name followed by "s", while
                // "%file" stays as written. No placeholder name is the start of another, so the
                // order of the list does not matter; a new name that broke this would need the
                // longer one first.
                if (QStringView(text).mid(i).startsWith(name)) {
                    out += *value;
                    i += name.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced)
                continue;
        }
        // Ordinary characters arrive here, and so does a "%" that starts no known placeholder, so
        // "100%" keeps its sign.
        out += c;
        ++i;
    }
    return out;
}

MessageText ErrorManager::compose(Msg msg, const MessageArgs &args) const
{
    MessageText m = entry(msg);
    m.title = expand(m.title, args);
    m.text = expand(m.text, args);
    // Added after the expansion, so the suffix is not searched for placeholders or bars.
    if (m.kind == MessageKind::Fatal)
        m.text += kFatalSuffix;
    return m;
}

Answer ErrorManager::throwMessage(Msg msg, const MessageArgs &args)
{
    const MessageText m = compose(msg, args);
    // presenter() has released the lock by the time present() runs, so a presenter may call back
    // into the error manager while its message is open.
    MessagePresenter *shown = presenter();
    Answer answer = defaultAnswer(m.kind);
    if (shown)
        answer = shown->present(m.title, m.text, m.kind);
    else
        qWarning().noquote() << m.title << ":" << m.text;
    if (m.kind == MessageKind::Fatal) {
        // Comes back only if an installed handler returns; the default end never does, and a
        // handler that throws leaves through here.
        fatalExit();
        return Answer::Ok;
    }
    // A presenter can only give the answers the message offers.
    if (m.kind == MessageKind::Notice)
        return Answer::Ok;
    // Only an explicit No declines a plain question; an Ok or Cancel from the presenter counts as
    // Yes.
    if (m.kind == MessageKind::Question && answer != Answer::No)
        return Answer::Yes;
    if (answer == Answer::Ok)
        return Answer::Yes;
    return answer;
}

// Title and text travel as placeholder values, so a "|" or "%File" in them is shown literally. A
// line break has to be a real newline.
void ErrorManager::notify(const QString &title, const QString &text)
{
    MessageArgs args;
    args.message = text;
    args.field = title;
    throwMessage(Msg::PlainNotice, args);
}

void ErrorManager::notifyWithoutIcon(const QString &title, const QString &text)
{
    MessageArgs args;
    args.message = text;
    args.field = title;
    throwMessage(Msg::PlainNoticeWithoutIcon, args);
}

int ErrorManager::addExitHook(Hook hook)
{
    QMutexLocker lock(&state().mutex);
    const int id = state().nextHookId++;
    state().hooks.push_back({id, std::move(hook)});
    return id;
}

// An unknown id is ignored. That matters during a fatal end, when the list has already been
// emptied and a running hook may still try to remove itself.
void ErrorManager::removeExitHook(int id)
{
    QMutexLocker lock(&state().mutex);
    auto &hooks = state().hooks;
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        if (it->id == id) {
            hooks.erase(it);
            return;
        }
    }
}

// Returning the old handler lets a caller put it back later. An empty handler brings back the
// default end of the process.
ErrorManager::Hook ErrorManager::setFatalHandler(Hook handler)
{
    QMutexLocker lock(&state().mutex);
    return std::exchange(state().fatalHandler, std::move(handler));
}

void ErrorManager::fatalExit()
{
    std::vector<ExitHook> hooks;
    Hook handler;
    {
        // The lock ends with this block, before the hooks run. A hook such as the drag guard's
        // calls removeExitHook(), which locks the same mutex and would otherwise deadlock.
        QMutexLocker lock(&state().mutex);
        state().fatalEnded = true;
        hooks.swap(state().hooks);   // each hook runs once, even if a hook raises another fatal
        // Copied rather than moved, so the handler stays installed for a further fatal end.
        handler = state().fatalHandler;
    }
    // Last added runs first, so a hook can still rely on what was set up before it. Empty hooks
    // are skipped because calling an empty std::function throws.
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
        if (it->hook)
            it->hook();
    }
    if (handler) {
        handler();
        return;
    }
    // No static destructors: other threads may still be running.
    std::fflush(nullptr);
    // _Exit does not flush the C streams itself, which is why the flush has to come first.
    std::_Exit(3);
}

bool ErrorManager::fatalEnded() const
{
    QMutexLocker lock(&state().mutex);
    return state().fatalEnded;
}

// Drops the hooks without running them. The id counter keeps counting, so an id held from before
// the reset cannot remove a hook added after it.
void ErrorManager::reset()
{
    QMutexLocker lock(&state().mutex);
    State &s = state();
    s.presenter = nullptr;
    s.procedures.clear();
    s.fileName = QStringLiteral("people");
    s.hooks.clear();
    s.fatalHandler = nullptr;
    s.fatalEnded = false;
}

} // namespace qm
