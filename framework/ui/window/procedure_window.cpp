#include "framework/ui/window/procedure_window.h"

#include "framework/core/error_manager.h"
#include "framework/ui/window/help_window.h"
#include "framework/ui/window/toolbar_manager.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPointer>

namespace qm {

struct ProcedureWindow::Impl {
    QString procedure;
    Request request = Request::None;
    Response result = Response::Cancelled;
    ToolbarManager *toolbar = nullptr;
    bool ended = false;
    QString statusSection;
    QString statusDetails;
};

ProcedureWindow::ProcedureWindow(const QString &procedure, QWidget *parent)
    : QWidget(parent), m_impl(std::make_unique<Impl>())
{
    m_impl->procedure = procedure;
    // Window manager start: name the procedure, take over the request code
    // (which clears the request and response codes), attach the toolbar.
    ErrorManager::instance().setProcedure(procedure);
    m_impl->request = GlobalCodes::takeRequest();
    m_impl->toolbar = new ToolbarManager(this);
    setAttribute(Qt::WA_DeleteOnClose);
}

ProcedureWindow::~ProcedureWindow()
{
    // A window destroyed without closing (its frame went away) still hands
    // back its result; windowEnded() cannot run any more at this point.
    if (!m_impl->ended) {
        m_impl->ended = true;
        GlobalCodes::setResponse(m_impl->result);
        ErrorManager::instance().clearProcedure(m_impl->procedure);
    }
}

void ProcedureWindow::setStatusSection(const QString &text, const QString &details)
{
    if (text == m_impl->statusSection && details == m_impl->statusDetails)
        return;
    m_impl->statusSection = text;
    m_impl->statusDetails = details;
    emit statusSectionChanged();
}

QString ProcedureWindow::statusSection() const
{
    return m_impl->statusSection;
}

QString ProcedureWindow::statusSectionDetails() const
{
    return m_impl->statusDetails;
}

void ProcedureWindow::showStatusMessage(const QString &text)
{
    emit statusMessage(text);
}

QString ProcedureWindow::procedure() const
{
    return m_impl->procedure;
}

Request ProcedureWindow::request() const
{
    return m_impl->request;
}

void ProcedureWindow::setResult(Response r)
{
    m_impl->result = r;
}

Response ProcedureWindow::result() const
{
    return m_impl->result;
}

ToolbarManager *ProcedureWindow::toolbarManager() const
{
    return m_impl->toolbar;
}

QString ProcedureWindow::helpTopic() const
{
    return m_impl->procedure;
}

bool ProcedureWindow::hasEnded() const
{
    return m_impl->ended;
}

void ProcedureWindow::showHelp()
{
    HelpWindow::showTopic(helpTopic());
}

void ProcedureWindow::closeEvent(QCloseEvent *event)
{
    if (m_impl->ended) {
        event->accept();
        return;
    }
    if (!canClose()) {
        event->ignore();
        return;
    }
    // Window manager end: the result becomes the response code.
    m_impl->ended = true;
    m_impl->toolbar->setAllEnabled(false);
    windowEnded();
    GlobalCodes::setResponse(m_impl->result);
    ErrorManager::instance().clearProcedure(m_impl->procedure);
    event->accept();
    emit finished(m_impl->result);

    // When the window closed itself, its MDI frame goes with it (the frame's
    // own close lands here again and is accepted at once).
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        QPointer<QMdiSubWindow> guard(sub);
        QMetaObject::invokeMethod(
            sub,
            [guard] {
                // Still shown: the close began in the window, not in its frame.
                if (guard && guard->isVisible())
                    guard->close();
            },
            Qt::QueuedConnection);
    }
}

void ProcedureWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        showHelp();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace qm
