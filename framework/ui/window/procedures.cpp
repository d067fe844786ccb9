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

    QWidget *owner = caller ? caller->window() : QApplication::activeWindow();
    window->setParent(owner, Qt::Window);
    window->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);

    QEventLoop loop;
    Response answer = Response::Cancelled;
    QObject::connect(window.data(), &ProcedureWindow::finished, &loop,
                     [&](Response r) { answer = r; loop.quit(); });
    QObject::connect(window.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    window->show();
    if (!window->hasEnded())
        loop.exec();
    if (window && !window->hasEnded())
        window->close();
    return answer;
}

} // namespace qm
