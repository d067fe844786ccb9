// The message-box presenter: the real QMessageBox for each kind, answered by
// an event filter that presses a button when the box appears.

#include "framework/ui/window/message_box_presenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

using namespace qm;

namespace {
// Presses `press` on the next message box that is shown, after recording
// what the box offered.
class BoxAnswerer : public QObject {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton press) : m_press(press)
    {
        // A filter on the application object sees the events of the widgets in the GUI thread, so
        // the box is caught although the presenter creates it out of the test's reach.
        qApp->installEventFilter(this);
    }
    ~BoxAnswerer() override { qApp->removeEventFilter(this); }

    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text;
    // Counts the Show events of message boxes. The tests compare it with 1, so a missing box fails
    // as surely as a second one.
    int shown = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The cast gives null for whatever is not a message box, including the buttons and labels
        // inside one, so their own Show events are not counted.
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (box && event->type() == QEvent::Show) {
            ++shown;
            buttons = box->standardButtons();
            // defaultButton() gives the button object; standardButton() turns it back into the
            // enum value that the data rows can be compared with.
            defaultButton = box->standardButton(box->defaultButton());
            icon = box->icon();
            title = box->windowTitle();
            text = box->text();
            // Copied to a local so that the queued call below does not depend on this object still
            // being alive.
            const auto press = m_press;
            // Queued, because the filter runs before the box has handled its own Show event. The
            // press then comes from the event loop that runs while the box waits for its answer.
            // With the box as context, the call is dropped if the box is destroyed first.
            QMetaObject::invokeMethod(
                box,
                [box, press] {
                    // Escape stands for the key here, not for a button the box holds, so there is
                    // nothing to look up and click. The key press leaves it to the box to choose
                    // the answer.
                    if (press == QMessageBox::Escape)
                        QTest::keyClick(box, Qt::Key_Escape);
                    else
                        box->button(press)->click();
                },
                Qt::QueuedConnection);
        }
        // The event is passed on, so the box really appears and runs as it would for a user.
        return false;
    }

private:
    QMessageBox::StandardButton m_press;
};
} // namespace

class MessageBoxTest : public QObject {
    Q_OBJECT
private slots:
    void eachKindShowsItsButtons_data()
    {
        // The button and icon values travel as int, which the test library can print when a
        // comparison fails.
        QTest::addColumn<MessageKind>("kind");
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("icon");
        QTest::addColumn<Answer>("answer");
        const int yesNo = QMessageBox::Yes | QMessageBox::No;
        const int yesNoCancel = yesNo | QMessageBox::Cancel;
        QTest::newRow("notice") << MessageKind::Notice << int(QMessageBox::Ok) << int(QMessageBox::Ok)
                                << int(QMessageBox::Ok) << int(QMessageBox::Information) << Answer::Ok;
        QTest::newRow("question yes") << MessageKind::Question << int(QMessageBox::Yes) << yesNo
                                      << int(QMessageBox::Yes) << int(QMessageBox::Question) << Answer::Yes;
        QTest::newRow("question no") << MessageKind::Question << int(QMessageBox::No) << yesNo
                                     << int(QMessageBox::Yes) << int(QMessageBox::Question) << Answer::No;
        // Escape answers No although Yes is the default button: leaving the question must not
        // count as agreeing.
        QTest::newRow("question escape") << MessageKind::Question << int(QMessageBox::Escape) << yesNo
                                         << int(QMessageBox::Yes) << int(QMessageBox::Question) << Answer::No;
        QTest::newRow("with cancel") << MessageKind::QuestionWithCancel << int(QMessageBox::Cancel)
                                     << yesNoCancel << int(QMessageBox::Yes)
                                     << int(QMessageBox::Question) << Answer::Cancel;
        // Once Cancel is offered, Escape means Cancel and no longer No.
        QTest::newRow("with cancel escape") << MessageKind::QuestionWithCancel << int(QMessageBox::Escape)
                                            << yesNoCancel << int(QMessageBox::Yes)
                                            << int(QMessageBox::Question) << Answer::Cancel;
        QTest::newRow("notice without icon") << MessageKind::NoticeWithoutIcon << int(QMessageBox::Ok)
                                             << int(QMessageBox::Ok) << int(QMessageBox::Ok)
                                             << int(QMessageBox::NoIcon) << Answer::Ok;
        // With Ok as the single button, Escape also comes back as Ok, so a caller gets the same
        // answer however the notice is dismissed.
        QTest::newRow("notice escape") << MessageKind::Notice << int(QMessageBox::Escape) << int(QMessageBox::Ok)
                                       << int(QMessageBox::Ok) << int(QMessageBox::Information) << Answer::Ok;
        QTest::newRow("fatal") << MessageKind::Fatal << int(QMessageBox::Ok) << int(QMessageBox::Ok)
                               << int(QMessageBox::Ok) << int(QMessageBox::Critical) << Answer::Ok;
    }

    void eachKindShowsItsButtons()
    {
        QFETCH(MessageKind, kind);
        QFETCH(int, press);
        QFETCH(int, buttons);
        QFETCH(int, defaultButton);
        QFETCH(int, icon);
        QFETCH(Answer, answer);

        // Must be in place before present(), which returns only after the box has been answered.
        BoxAnswerer answerer{QMessageBox::StandardButton(press)};
        MessageBoxPresenter presenter;
        const Answer got = presenter.present(QStringLiteral("Confirm Delete"),
                                             QStringLiteral("Are you sure?\nReally."), kind);
        // Checked first, since without a box the recorded values below would just be their initial
        // ones.
        QCOMPARE(answerer.shown, 1);
        QCOMPARE(int(answerer.buttons), buttons);
        QCOMPARE(int(answerer.defaultButton), defaultButton);
        QCOMPARE(int(answerer.icon), icon);
        QCOMPARE(answerer.title, QStringLiteral("Confirm Delete"));
        QCOMPARE(answerer.text, QStringLiteral("Are you sure?\nReally."));
        QCOMPARE(got, answer);
    }

    void aWorkerThreadsMessageIsShownOnTheGuiThread()
    {
        BoxAnswerer answerer{QMessageBox::No};
        MessageBoxPresenter presenter;
        // Starts as an answer other than the expected No, so the last check passes only if the
        // worker's result was really stored.
        Answer got = Answer::Ok;
        QThread *worker = QThread::create([&] {
            got = presenter.present(QStringLiteral("Export"), QStringLiteral("Go on?"),
                                    MessageKind::Question);
        });
        worker->start();
        // Keeps the GUI thread's event loop running while it waits. A plain wait() on the worker
        // would block the very thread that has to show the box, and neither would get any further.
        QTRY_VERIFY(worker->isFinished());
        delete worker;
        // The application's filter sees events of GUI-thread objects only, so a count of 1 also
        // shows on which thread the box lived.
        QCOMPARE(answerer.shown, 1);
        QCOMPARE(got, Answer::No);
    }
};

QTEST_MAIN(MessageBoxTest)
#include "tst_message_box.moc"
