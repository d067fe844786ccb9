/*
 * Takes the place of the error manager's presenter and fatal handler while the object lives. Each
 * message comes in through present(), which picks the answer and records both; a fatal one also
 * leaves its text in m_fatalText, which onFatal() takes for the exception. The records, the queue
 * and the fatal state are shared under m_mutex.
 */
#include "framework/core/scripted_presenter.h"

#include <QMutexLocker>

#include <utility>

namespace qm {

ScriptedPresenter::ScriptedPresenter(FatalMode mode)
    : m_mode(mode)
{
    ErrorManager &em = ErrorManager::instance();
    m_previous = em.presenter();
    em.setPresenter(this);
    m_previousFatalHandler = em.setFatalHandler([this] { onFatal(); });
}

ScriptedPresenter::~ScriptedPresenter()
{
    ErrorManager &em = ErrorManager::instance();
    // A presenter installed later stays in place. The fatal handler is put back without such a
    // check, so nested presenters must end in reverse order.
    if (em.presenter() == this)
        em.setPresenter(m_previous);
    em.setFatalHandler(std::move(m_previousFatalHandler));
}

void ScriptedPresenter::answerNext(Answer answer)
{
    QMutexLocker lock(&m_mutex);
    m_answers.push_back(answer);
}

qsizetype ScriptedPresenter::pendingAnswers() const
{
    QMutexLocker lock(&m_mutex);
    return qsizetype(m_answers.size());
}

Answer ScriptedPresenter::present(const QString &title, const QString &text, MessageKind kind)
{
    // Asked before locking, so the error manager is not called while m_mutex is held.
    const QString procedure = ErrorManager::instance().procedure();
    QMutexLocker lock(&m_mutex);
    Answer answer = Answer::Ok;
    if (kind == MessageKind::Question || kind == MessageKind::QuestionWithCancel) {
        answer = Answer::Yes;
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
        }
    }
    if (kind == MessageKind::Fatal)
        m_fatalText = text;
    m_messages.append({title, text, kind, answer, procedure});
    return answer;
}

QList<ShownMessage> ScriptedPresenter::messages() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

QStringList ScriptedPresenter::titles() const
{
    QMutexLocker lock(&m_mutex);
    QStringList out;
    for (const ShownMessage &m : m_messages)
        out.append(m.title);
    return out;
}

ShownMessage ScriptedPresenter::last() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages.isEmpty() ? ShownMessage{} : m_messages.last();
}

int ScriptedPresenter::fatalEnds() const
{
    QMutexLocker lock(&m_mutex);
    return m_fatalEnds;
}

// The count of fatal ends survives.
void ScriptedPresenter::clear()
{
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
    m_answers.clear();
}

void ScriptedPresenter::onFatal()
{
    QMutexLocker lock(&m_mutex);
    ++m_fatalEnds;
    // Taking the text empties it, so a later fatal end without a message does not throw this one's
    // text.
    const QString text = std::exchange(m_fatalText, QString());
    if (m_mode == FatalMode::Record)
        return;
    lock.unlock();
    throw FatalEnd(text.isEmpty() ? QStringLiteral("fatal end") : text);
}

} // namespace qm
