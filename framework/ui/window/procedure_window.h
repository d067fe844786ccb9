#pragma once
// The window-manager base of every procedure's window. At start it names the
// procedure to the error manager and takes over the request code; at its end
// it sets the response code from its result and clears the name. A window
// closes through one path: closeEvent → canClose() → finish().

#include "framework/core/global_codes.h"

#include <QWidget>

#include <memory>

namespace qm {

class ToolbarManager;

// The frame's toolbar buttons.
namespace ToolButton {
constexpr int Insert = 3001, Change = 3002, Delete = 3003, Select = 3004, Bottom = 3005,
              Top = 3006, PageDown = 3007, PageUp = 3008, Down = 3009, Up = 3010,
              Locate = 3011, History = 3012, Help = 3013;
}

class ProcedureWindow : public QWidget {
    Q_OBJECT
public:
    // `procedure` is the name told to the error manager ("Browsepeople").
    explicit ProcedureWindow(const QString &procedure, QWidget *parent = nullptr);
    ~ProcedureWindow() override;

    QString procedure() const;
    // The request code taken over at start.
    Request request() const;
    // The result that becomes the response code at the end (default Cancelled).
    void setResult(Response r);
    Response result() const;

    // The toolbar manager the frame hands its button presses to.
    ToolbarManager *toolbarManager() const;

    // The help topic that F1 opens (defaults to the procedure name).
    virtual QString helpTopic() const;

    // Whether the window has ended (closed through its one path).
    bool hasEnded() const;

    // The window's own section of the frame's status bar (what narrows a
    // list, say), with a longer text for its tool tip; the frame shows the
    // active window's.
    void setStatusSection(const QString &text, const QString &details = QString());
    QString statusSection() const;
    QString statusSectionDetails() const;
    // A message for the frame's message area ("1,000 records exported ...").
    void showStatusMessage(const QString &text);

public slots:
    // Opens the program's help at this window's topic (what F1 does).
    void showHelp();

signals:
    void finished(qm::Response result);
    void statusSectionChanged();
    void statusMessage(const QString &text);

protected:
    // Asked before the window closes; false keeps it open.
    virtual bool canClose() { return true; }
    // Called once when the window ends (before `finished`).
    virtual void windowEnded() {}
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qm
