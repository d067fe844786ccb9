#pragma once
// The error manager: a catalogue of numbered messages shown through a
// presenter. The program installs a message-box presenter; tests install the
// scripted presenter, which records every message and answers from a queue.

#include <QString>
#include <functional>

namespace qm {

enum class MessageKind {
    Notice,            // OK, then processing goes on
    NoticeWithoutIcon, // a notice that shows no icon
    Question,          // Yes / No, Yes the default
    QuestionWithCancel,// Yes / No / Cancel, Yes the default
    Fatal              // text + "  Press OK to end this application", then the program ends
};

enum class Answer { Ok, Yes, No, Cancel };

// Catalogue entries (numbers in MessageText::number: the people file's
// messages are 1 to 16, "No Records" is 22, then 23 and 24; the free notice 0). The people file's messages come first, in the order the
// file manager raises them; the others follow.
enum class Msg {
    FileCreationError,
    FileAccessError,
    AccessDenied,
    InvalidKey,
    KeyNotBuilt,
    RecordRetrievalError,
    RecordNotRead,
    AutoIncrementError,
    DuplicateKeyError,
    RecordInsertError,
    RecordChangedByOther,   // "Record Was Not Updated"
    RecordNotUpdated,       // "Record was not updated"
    ConfirmDelete,
    TransactionCancelled,
    RecordNotDeleted,
    RecordDeleteError,
    NoRecords,              // message 22: "No Records"
    UnsupportedQbeColumn,
    SaveRecord,
    KeysRebuilt,
    PlainNotice,            // a free text notice: %Message is the text, the field its title
    PlainNoticeWithoutIcon  // the same without an icon
};

// One catalogue entry.
struct MessageText {
    int number = 0;
    QString title;
    QString text;
    MessageKind kind = MessageKind::Notice;
};

// Shows one message and returns the user's answer.
class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    virtual Answer present(const QString &title, const QString &text, MessageKind kind) = 0;
};

// Values for a message's placeholders; %File defaults to the file name set
// with setFileName().
struct MessageArgs {
    QString errorText;   // %ErrorText
    QString message;     // %Message
    QString field;       // %Field
    QString file;        // %File; empty means the error manager's file name
};

class ErrorManager {
public:
    static ErrorManager &instance();

    // The catalogue entry of a message.
    static MessageText entry(Msg msg);

    // Installs the presenter; the error manager does not own it. Null shows
    // nothing and answers every question with its default.
    void setPresenter(MessagePresenter *presenter);
    MessagePresenter *presenter() const;

    // The running procedure's name ("Main", "Browsepeople", ...).
    // Windows nest (a dialog over the window that called it), so the names
    // form a stack: the name shown is the one set last and not yet cleared.
    void setProcedure(const QString &name);
    void clearProcedure();                     // clears the name set last
    void clearProcedure(const QString &name);  // clears the latest entry of that name
    QString procedure() const;

    // The file name used for %File ("people").
    void setFileName(const QString &name);
    QString fileName() const;

    // Expands the placeholders and the "|" line breaks of a text. The values
    // are inserted as they are: a placeholder or bar inside a value stays text.
    QString expand(const QString &text, const MessageArgs &args) const;
    // The title and text a catalogue message shows, placeholders expanded;
    // a fatal message's text ends with "  Press OK to end this application".
    MessageText compose(Msg msg, const MessageArgs &args = {}) const;

    // Shows a catalogue message and returns the answer. A fatal message goes
    // through the fatal exit path after the user has seen it.
    Answer throwMessage(Msg msg, const MessageArgs &args = {});

    // Shows a free notice (title and text given).
    void notify(const QString &title, const QString &text);
    // The same notice without an icon.
    void notifyWithoutIcon(const QString &title, const QString &text);

    // The one exit path of a fatal end: runs the exit hooks (last added
    // first, each once), then the fatal handler. The default handler ends the
    // process with exit status 3. Tests install one that throws qm::FatalEnd
    // or records the end and returns; after a returning handler fatalExit()
    // and throwMessage() return, so callers still stop what they were doing
    // after a fatal message.
    using Hook = std::function<void()>;
    int addExitHook(Hook hook);          // returns an id for removeExitHook
    void removeExitHook(int id);
    Hook setFatalHandler(Hook handler);   // returns the handler it replaces
    void fatalExit();
    // True once a fatal end has begun (hooks run only once).
    bool fatalEnded() const;

    // Back to the start state: no presenter, procedure names, hooks or fatal
    // handler; file name "people". For tests.
    void reset();

private:
    ErrorManager() = default;
    struct State;
    State &state() const;
};

} // namespace qm
