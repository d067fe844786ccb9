#pragma once
#include "framework/core/global_codes.h"
// Procedures that the frame's menu starts. Each module registers its
// procedure's factory at start-up; the frame enables a menu entry only when
// its procedure is registered.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace qm {

class ProcedureWindow;

using ProcedureFactory = std::function<ProcedureWindow *()>;

void registerProcedure(const QString &name, ProcedureFactory factory);
bool isProcedureRegistered(const QString &name);
// Creates a new instance (null when not registered). The caller shows it.
ProcedureWindow *createProcedure(const QString &name);

// Runs a procedure as a window of its own and waits until it ends (the
// browse's print). Sets the request code first; returns the response code.
// Only `caller`'s procedure window waits: it is disabled meanwhile, and every
// other window stays usable. Without a caller the window is modal to the
// active window. An unregistered procedure returns Cancelled at once.
Response runProcedureModal(const QString &name, Request request, QWidget *caller = nullptr);

// The registered names, in registration order.
QStringList registeredProcedures();
// Forgets every registration (tests).
void clearProcedures();

} // namespace qm
