#pragma once
// The application frame `Main`: the MDI parent of every procedure window,
// with the menu bar, the toolbar 3001-3013 and a four-section status bar.
// The frame only routes: menu entries start procedures or run the window
// layer's standard actions, toolbar presses go to the active child.

#include <QHash>
#include <QMainWindow>

class QLabel;
class QMdiArea;
class QMdiSubWindow;

namespace qm {

class FrameToolbar;
class ProcedureWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Creates the frame and runs the window manager's start: names "Main"
    // to the error manager and takes over the request code.
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // A menu entry or menu by its number (-1 ... -22).
    QAction *command(int number) const;
    // A toolbar button by its number (3001 ... 3013).
    QAction *toolButton(int number) const;
    FrameToolbar *frameToolbar() const { return m_toolbar; }
    QMdiArea *mdiArea() const { return m_mdi; }
    // Status-bar sections 2 to 4 (the first is the message area).
    QLabel *statusSection(int section) const;

    // The procedure window of the active MDI child, if any.
    ProcedureWindow *activeChild() const;
    QList<ProcedureWindow *> children() const;

    // Starts a new instance of a procedure as a child window; returns at
    // once (the window opens from the event loop). Unregistered: nothing.
    void startProcedure(const QString &name);
    // Adds a procedure window as a child now and shows it.
    QMdiSubWindow *addChild(ProcedureWindow *window);

    // Moves the minimised children into rows along the bottom.
    void arrangeIcons();

    // The help topic F1 opens in the frame itself.
    static QString helpTopic() { return QStringLiteral("main"); }

signals:
    void childOpened(qm::ProcedureWindow *window);
    // The frame has closed (its children before it).
    void frameClosed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildMenus();
    void buildStatusBar();
    void runCommand(int number);
    void updateTarget();
    void showChildSection();
    void showStatusTextOf(QWidget *focused);
    void fitStatusText(const QString &text);
    static constexpr int StatusMargin = 12;   // pixels around a status text, per gap
    static void focusFirstField(ProcedureWindow *window);

    QMdiArea *m_mdi = nullptr;
    FrameToolbar *m_toolbar = nullptr;
    QHash<int, QAction *> m_commands;
    QList<QLabel *> m_sections;
    QString m_focusedStatusText;   // the last status text the focus put in section one
    bool m_ended = false;
};

} // namespace qm
