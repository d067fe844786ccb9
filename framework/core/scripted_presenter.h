#pragma once
// The message presenter that tests use instead of message boxes. It records
// every message shown, answers questions from a queue, and turns a fatal end
// into something a test can observe.
//
//   qm::ScriptedPresenter messages;           // installs itself
//   messages.answerNext(qm::Answer::No);      // the next question gets No
//   ... run the code ...
//   EXPECT_EQ(messages.titles(), QStringList{"Confirm Delete"});
//
// A fatal message (or ErrorManager::fatalExit()) runs the exit hooks and
// then, in the default FatalMode::Throw, throws qm::FatalEnd out of
// throwMessage(): EXPECT_THROW(..., qm::FatalEnd). In FatalMode::Record it only
// records the end (fatalEnds() counts it) and throwMessage() returns Ok, so
// a GUI test does not throw through the event loop.

#include "framework/core/error_manager.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <deque>
#include <stdexcept>

namespace qm {

// Thrown by the scripted presenter's fatal handler instead of ending the process.
class FatalEnd : public std::runtime_error {
public:
    explicit FatalEnd(const QString &text)
        : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }
private:
    QString m_text;
};

struct ShownMessage {
    QString title;
    QString text;        // placeholders expanded, "|" turned into line breaks
    MessageKind kind = MessageKind::Notice;
    Answer answer = Answer::Ok;
    QString procedure;   // the error manager's procedure name when it was shown
};

class ScriptedPresenter : public MessagePresenter {
public:
    enum class FatalMode { Throw, Record };

    // Installs itself as the error manager's presenter and fatal handler;
    // the destructor puts back both as they were before (or none).
    explicit ScriptedPresenter(FatalMode mode = FatalMode::Throw);
    ~ScriptedPresenter() override;
    ScriptedPresenter(const ScriptedPresenter &) = delete;
    ScriptedPresenter &operator=(const ScriptedPresenter &) = delete;

    // Queues the answer to the next question. With the queue empty a question
    // gets its default, Yes. Notices and fatal messages take no answer.
    void answerNext(Answer answer);
    qsizetype pendingAnswers() const;

    Answer present(const QString &title, const QString &text, MessageKind kind) override;

    QList<ShownMessage> messages() const;
    QStringList titles() const;
    ShownMessage last() const;          // an empty message when none was shown
    int fatalEnds() const;              // fatal ends seen
    void clear();                       // forgets the messages and the queue

private:
    void onFatal();

    mutable QMutex m_mutex;   // messages may come from a worker thread
    FatalMode m_mode;
    MessagePresenter *m_previous = nullptr;
    ErrorManager::Hook m_previousFatalHandler;
    std::deque<Answer> m_answers;
    QList<ShownMessage> m_messages;
    int m_fatalEnds = 0;
    QString m_fatalText;   // the fatal message being shown, for FatalEnd
};

} // namespace qm
