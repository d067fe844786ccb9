// The save-file dialog the program installs in the writer: configured from
// the writer's request, driven through the real writer, the current
// directory unchanged, and no file replaced without asking.

#include "framework/core/scripted_presenter.h"
#include "framework/ui/window/save_dialog_hook.h"
#include "writer/excel_write.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qm;

// The tests replace the user with a runner: a function that gets the configured dialog, may select
// a name in it, and returns true for accepted or false for cancelled.
class SaveDialogTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        ErrorManager::instance().reset();
        // The current directory belongs to the whole process and several tests change it, so it is
        // noted here and put back in cleanup().
        m_cwd = QDir::currentPath();
        installSaveDialogHook();
    }
    void cleanup()
    {
        // The runners refer to locals of the test that set them, so none may stay installed after
        // that test has returned.
        setSaveDialogRunner(nullptr);
        tabulon::setSaveDialogHook(nullptr);
        QDir::setCurrent(m_cwd);
    }

    void dialogIsConfiguredFromTheRequest()
    {
        QTemporaryDir dir;
        tabulon::SaveDialogRequest request;
        request.title = "Save As";
        // The combined form of the filter, with its two halves given separately below. The dialog
        // needs Qt's notation, so "Excel Xls" and "*.xls" become "Excel Xls (*.xls)".
        request.filter = "Excel Xls | *.xls";
        request.filterText = "Excel Xls";
        request.filterPattern = "*.xls";
        request.startName = dir.filePath(QStringLiteral("previous.xls")).toStdString();
        QFileDialog dialog;
        configureSaveDialog(dialog, request);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Save As"));
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog.nameFilters(), QStringList{QStringLiteral("Excel Xls (*.xls)")});
        QVERIFY(!dialog.testOption(QFileDialog::DontConfirmOverwrite));
        // Compared as canonical paths, since the temporary folder may be reached through a
        // symbolic link.
        QCOMPARE(QDir(dialog.directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
        QCOMPARE(QFileInfo(dialog.selectedFiles().value(0)).fileName(), QStringLiteral("previous.xls"));

        // Only the combined filter text given: it is split at the bar.
        request.filterText.clear();
        request.filterPattern.clear();
        // The same dialog is configured a second time, so a list with one filter also shows that
        // the earlier filters are replaced, not added to.
        configureSaveDialog(dialog, request);
        QCOMPARE(dialog.nameFilters(), QStringList{QStringLiteral("Excel Xls (*.xls)")});
    }

    void writerCreatesTheChosenFileAndTheDirectoryStays_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("created");
        QTest::newRow("no period: .xls added") << "sheet" << "sheet.xls";
        QTest::newRow("with extension") << "people.xls" << "people.xls";
        // A period anywhere in the path counts, even in a folder name, so this name gets no
        // extension.
        QTest::newRow("period only in a folder") << "my.data/sheet" << "my.data/sheet";
    }

    void writerCreatesTheChosenFileAndTheDirectoryStays()
    {
        QFETCH(QString, typed);
        QFETCH(QString, created);
        QTemporaryDir dir;
        // The last row saves into this folder, so it has to exist before the writer creates the
        // file.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("my.data")));
        QTemporaryDir elsewhere;
        QVERIFY(QDir::setCurrent(dir.path()));
        QString startName = QStringLiteral("unset");
        setSaveDialogRunner([&](QFileDialog &dialog) {
            // Noted before the runner selects its own name, so it is what the dialog offered. Each
            // run overwrites it, and the check at the end sees the second one.
            startName = dialog.selectedFiles().value(0);
            dialog.selectFile(dir.filePath(typed));
            QDir::setCurrent(elsewhere.path());   // a dialog that wanders off
            return true;
        });
        ExcelWrite writer;
        // The writer asks for a name through the installed hook, which calls the runner above. It
        // gives 0 when the file was created and -1 when the dialog was cancelled.
        QCOMPARE(writer.CreateXLSFile(""), 0);
        QCOMPARE(writer.CloseXLSFile(), 0);
        // A sheet closed without any cells is 18 bytes long. A missing file would report 0, so
        // this also proves that the expected name was used.
        QCOMPARE(QFileInfo(dir.filePath(created)).size(), 18);
        // The runner moved the process to another folder, and the hook has to bring it back, or
        // relative file names used later would point elsewhere.
        QCOMPARE(QDir::currentPath(), dir.path());

        // The next dialog starts from the name chosen before.
        QCOMPARE(writer.CreateXLSFile(""), 0);
        QCOMPARE(writer.CloseXLSFile(), 0);
        // The name as finally used is remembered: after typing "sheet" the next dialog offers
        // "sheet.xls".
        QCOMPARE(QFileInfo(startName).fileName(), QFileInfo(created).fileName());
    }

    void cancelCreatesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        setSaveDialogRunner([](QFileDialog &) { return false; });
        ExcelWrite writer;
        // Cancelling must not leave even an empty file behind, as the folder listing confirms.
        QCOMPARE(writer.CreateXLSFile(""), -1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    void theFileTheWriterWillReplaceIsConfirmed_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<int>("result");
        QTest::addColumn<qint64>("sizeAfter");
        // 5 is the length of the "keep!" written below, so the old content is untouched; 18 is the
        // size of a new sheet without cells.
        QTest::newRow("keep it") << Answer::No << -1 << qint64(5);
        QTest::newRow("replace it") << Answer::Yes << 0 << qint64(18);
    }

    void theFileTheWriterWillReplaceIsConfirmed()
    {
        // "sheet" becomes "sheet.xls": the dialog only asked about "sheet".
        QFETCH(Answer, answer);
        QFETCH(int, result);
        QFETCH(qint64, sizeAfter);
        QTemporaryDir dir;
        QFile existing(dir.filePath(QStringLiteral("sheet.xls")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep!");
        existing.close();

        // Takes the messages in place of real boxes and records them. The answer has to be queued
        // before the writer is called, because the question comes up inside that call.
        ScriptedPresenter messages;
        messages.answerNext(answer);
        setSaveDialogRunner([&](QFileDialog &dialog) {
            dialog.selectFile(dir.filePath(QStringLiteral("sheet")));
            return true;
        });
        ExcelWrite writer;
        QCOMPARE(writer.CreateXLSFile(""), result);
        // After a No there is no open file to close.
        if (result == 0)
            QCOMPARE(writer.CloseXLSFile(), 0);
        // Exactly one question is asked, and its text names the file that would really be
        // replaced, not the name that was typed.
        QCOMPARE(messages.titles(), QStringList{QStringLiteral("Save As")});
        QCOMPARE(messages.last().kind, MessageKind::Question);
        QVERIFY(messages.last().text.contains(QStringLiteral("sheet.xls")));
        QCOMPARE(QFileInfo(existing.fileName()).size(), sizeAfter);
    }

    void moreTypesAreOfferedAndTheChosenTypeNamesTheFile_data()
    {
        // The position of the filter in the list the dialog offers: 0 is the request's own filter,
        // 1 the first of moreFilters.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("used");
        QTest::newRow(".xls chosen, no period") << 0 << "sheet" << "sheet.xls";
        QTest::newRow(".xlsx chosen, no period") << 1 << "sheet" << "sheet.xlsx";
        QTest::newRow(".xlsx chosen and typed") << 1 << "sheet.xlsx" << "sheet.xlsx";
        // An extension that was typed wins over the chosen type; the type only fills in a missing
        // one.
        QTest::newRow(".xls chosen, .xlsx typed") << 0 << "sheet.xlsx" << "sheet.xlsx";
        QTest::newRow(".xlsx chosen, period only in a folder") << 1 << "my.data/sheet" << "my.data/sheet";
    }

    void moreTypesAreOfferedAndTheChosenTypeNamesTheFile()
    {
        QFETCH(int, type);
        QFETCH(QString, typed);
        QFETCH(QString, used);
        QTemporaryDir dir;
        tabulon::SaveDialogRequest request = tabulon::sheetSaveRequest();
        request.moreFilters = {"Excel Xlsx | *.xlsx"};
        QStringList offered;
        setSaveDialogRunner([&](QFileDialog &dialog) {
            // The filters are recorded as shown, and the row's type is then picked from that list,
            // so the text matches an offered filter exactly.
            offered = dialog.nameFilters();
            dialog.selectNameFilter(offered.value(type));
            dialog.selectFile(dir.filePath(typed));
            return true;
        });
        // Asks through the installed hook without a writer, so only the name is tested and no
        // sheet is written.
        const std::optional<std::string> chosen = tabulon::askSaveDialog(request);
        QCOMPARE(offered, (QStringList{QStringLiteral("Excel Xls (*.xls)"), QStringLiteral("Excel Xlsx (*.xlsx)")}));
        QVERIFY(chosen.has_value());
        QCOMPARE(QString::fromStdString(*chosen), QDir::toNativeSeparators(dir.filePath(used)));
    }

    void theStartingFileChoosesItsType_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << "" << "Excel Xls (*.xls)";
        QTest::newRow(".xls") << "previous.xls" << "Excel Xls (*.xls)";
        QTest::newRow(".xlsx") << "previous.xlsx" << "Excel Xlsx (*.xlsx)";
        // The extension is compared without regard to case.
        QTest::newRow(".XLSX") << "PREVIOUS.XLSX" << "Excel Xlsx (*.xlsx)";
        // A starting file of a type that is not offered falls back to the first filter.
        QTest::newRow("another kind") << "previous.txt" << "Excel Xls (*.xls)";
    }

    void theStartingFileChoosesItsType()
    {
        QFETCH(QString, start);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        tabulon::SaveDialogRequest request = tabulon::sheetSaveRequest();
        request.moreFilters = {"Excel Xlsx | *.xlsx"};
        // A row without a starting file must pass no name at all; dir.filePath() would turn it
        // into the path of the folder.
        request.startName = start.isEmpty() ? std::string() : dir.filePath(start).toStdString();
        QFileDialog dialog;
        configureSaveDialog(dialog, request);
        QCOMPARE(dialog.selectedNameFilter(), shown);
    }

    // The dialog lists the folder of the people file: looking at the files
    // must not open them, since closing any descriptor of a file drops the
    // locks the process holds on it (the database's read lock among them).
    void listingTheFolderKeepsTheLocksOnItsFiles_data()
    {
        // The export's dialog, and one that Qt makes itself (as the printer
        // dialog does for its output file).
        QTest::addColumn<bool>("qtsOwn");
        QTest::newRow("export's dialog") << false;
        QTest::newRow("Qt's own dialog") << true;
    }
    void listingTheFolderKeepsTheLocksOnItsFiles()
    {
        QFETCH(bool, qtsOwn);
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("PEOPLE.sqlite")));
        // This descriptor stays open to the end of the test, because the lock taken below lasts
        // only until the process closes a descriptor of the file.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        // 16 bytes are the 15 characters and the terminating zero. They give the file real
        // content, which a look at its type could be tempted to read.
        QCOMPARE(::write(fd, "SQLite format 3", 16), ssize_t(16));
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        // The locked range runs from 1073741826 to 1073742335, far past the 16 bytes in the file.
        // Such locks are allowed beyond the end of a file.
        lock.l_start = 1073741826;
        lock.l_len = 510;
        QCOMPARE(::fcntl(fd, F_SETLK, &lock), 0);
        struct stat st {};
        QCOMPARE(::fstat(fd, &st), 0);
        // The separators keep numbers from matching as part of longer ones: process 471 is sought
        // as " 471 " and does not match 4711, and inode 99 as ":99 " does not match 199.
        const QByteArray held = ' ' + QByteArray::number(qlonglong(::getpid())) + ' ';
        const QByteArray inode = ':' + QByteArray::number(qulonglong(st.st_ino)) + ' ';
        // The kernel's list is read because fcntl() cannot answer this: asking with F_GETLK
        // reports only locks that conflict, and a process never conflicts with its own.
        auto stillHeld = [&] {
            QFile locks(QStringLiteral("/proc/locks"));
            if (!locks.open(QIODevice::ReadOnly))
                return true;   // nothing to look at here
            for (const QByteArray &line : locks.readAll().split('\n')) {
                if (line.contains(held) && line.contains(inode))
                    return true;
            }
            return false;
        };
        // Shows that the lock can be found before any dialog has run, so a failure at the end can
        // be put down to the dialog.
        QVERIFY(stillHeld());

        tabulon::SaveDialogRequest request = tabulon::sheetSaveRequest();
        request.startName = dir.filePath(QStringLiteral("people.xls")).toStdString();
        // Used in both rows, as the runner for the export's dialog and by direct call for Qt's
        // own. It returns false, so the runner reports a cancelled dialog and nothing is saved.
        auto look = [](QFileDialog &dialog) {
            dialog.show();
            QFileSystemModel *model = dialog.findChild<QFileSystemModel *>();
            if (model) {
                // Every row's icon and type, as the list and its columns ask.
                QTest::qWait(300);
                // The model reads the folder in the background, so its rows are there only after
                // the wait above has let the event loop run.
                const QModelIndex root = model->index(dialog.directory().absolutePath());
                for (int row = 0; row < model->rowCount(root); ++row) {
                    for (int column = 0; column < model->columnCount(root); ++column) {
                        model->data(model->index(row, column, root), Qt::DisplayRole);
                        model->data(model->index(row, column, root), Qt::DecorationRole);
                    }
                }
                // Gives work that was set off by these requests time to finish before the lock is
                // checked.
                QTest::qWait(300);
            }
            return false;
        };
        if (qtsOwn) {
            // Has to be set up before getSaveFileName(), which does not return until its dialog is
            // closed. The timer fires in the event loop that runs inside that call.
            QTimer::singleShot(0, [&] {
                // The static call does not hand out its dialog, so it is found among the visible
                // top-level widgets.
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible()) {
                        look(*dialog);
                        // Ends the blocking call; without it the test would hang.
                        dialog->reject();
                    }
                }
            });
            // A native dialog would not be a visible Qt widget with a file model that the timer
            // could find and walk through.
            QFileDialog::getSaveFileName(nullptr, QStringLiteral("Print To File ..."), dir.path(), QString(),
                                         nullptr, QFileDialog::DontUseNativeDialog);
        } else {
            setSaveDialogRunner(look);
            QVERIFY(!runSaveDialog(request));
        }
        // Checked while fd is still open, so a lock that is gone was dropped by the dialog closing
        // a descriptor of its own.
        QVERIFY(stillHeld());
        ::close(fd);
    }

private:
    QString m_cwd;
};

QTEST_MAIN(SaveDialogTest)
#include "tst_save_dialog.moc"
