#include "framework/ui/window/procedures.h"

#include "framework/ui/window/procedure_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QHash>
#include <QPointer>
#include <QWidget>

namespace qm {

namespace {
struct Registry {
    QStringList order;
    QHash<QString, ProcedureFactory> factories;
};

Registry &registry()
{
    static Registry r;
    return r;
}
} // namespace

void registerProcedure(const QString &name, ProcedureFactory factory)
{
    Registry &r = registry();
    if (!factory) {
        r.factories.remove(name);
        r.order.removeAll(name);
        return;
    }
    if (!r.factories.contains(name))
        r.order.append(name);
    r.factories.insert(name, std::move(factory));
}

bool isProcedureRegistered(const QString &name)
{
    return registry().factories.contains(name);
}

ProcedureWindow *createProcedure(const QString &name)
{
    const auto it = registry().factories.constFind(name);
    if (it == registry().factories.cend())
        return nullptr;
    return (*it)();
}

QStringList registeredProcedures()
{
    return registry().order;
}

void clearProcedures()
{
    registry().order.clear();
    registry().factories.clear();
}

Response runProcedureModal(const QString &name, Request request, QWidget *caller)
{
    if (!isProcedureRegistered(name))
        return Response::Cancelled;

    // The request is set immediately before the call; the called window
    // takes it over (and clears both codes) in its start.
    GlobalCodes::setRequest(request);
    QPointer<ProcedureWindow> window = createProcedure(name);
    if (!window)
        return Response::Cancelled;

    // Only the caller waits: it is disabled while the called window is open,
    // and the frame, its menus and the other windows stay usable. Window
    // modality would not do: a child of the frame is no window of its own,
    // so it would block the whole frame. The called window is a window of
    // its own over the frame (a disabled caller would disable its children).
    QPointer<QWidget> waiting = caller;
    for (QWidget *w = caller; w; w = w->parentWidget())
        if (auto *procedure = qobject_cast<ProcedureWindow *>(w)) {
            waiting = procedure;
            break;
        }
    QWidget *owner = caller ? caller->window() : QApplication::activeWindow();
    window->setParent(owner, Qt::Window);
    if (!caller)
        window->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    const bool wasEnabled = waiting && waiting->isEnabled();
    if (wasEnabled)
        waiting->setEnabled(false);

    QEventLoop loop;
    Response answer = Response::Cancelled;
    QObject::connect(window.data(), &ProcedureWindow::finished, &loop,
                     [&](Response r) { answer = r; loop.quit(); });
    QObject::connect(window.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    if (waiting)
        QObject::connect(waiting.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    window->show();
    if (!window->hasEnded())
        loop.exec();
    if (window && !window->hasEnded())
        window->close();
    if (waiting && wasEnabled) {
        waiting->setEnabled(true);
        waiting->setFocus(Qt::OtherFocusReason);
    }
    return answer;
}

} // namespace qm
