#pragma once
// What the report tests share: a people file of their own in a temporary
// folder, a PDF printer writing into that folder, and readers of the printed
// PDF (pdftotext, pdfinfo) that give the text and the place of every word.

#include "framework/core/scripted_presenter.h"
#include "framework/ui/report/report_manager.h"
#include "people/people.h"

#include <QObject>
#include <QPrinter>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace qm::test {

// A printed word with its box in points (1/72 inch) from the page's top left.
struct PdfWord {
    int page = 0;          // 1 for the first page
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    QString text;
};

// Points of a position in thousandths of an inch.
inline double points(int thousandths) { return thousandths * 72.0 / 1000.0; }

class ReportFolder {
public:
    ReportFolder();
    ~ReportFolder();

    bool isValid() const;
    QString path(const QString &name) const;

    // Points the shared people file at PEOPLE.sqlite in this folder and
    // opens it; the destructor closes it again.
    bool openPeople();
    void add(int id, const QString &first, const QString &last, const QString &gender = QStringLiteral("M"));
    // `count` people with ids from 1, names "First<n>" "Last<nnnnn>", genders M and F in turn.
    void addNumbered(int count);

    // A high-resolution PDF printer on US Letter writing `name` in the folder.
    QPrinter &printer(const QString &name = QStringLiteral("report.pdf"));
    QString pdfPath() const;

private:
    QTemporaryDir m_dir;
    bool m_opened = false;
    std::unique_ptr<QPrinter> m_printer;
    QString m_pdf;
};

// Stands in for the person at the previewer: counts the previews, notes
// whether the progress window was still visible, and answers "print" (each
// run into run<n>.pdf of the folder) or "close".
struct PreviewSpy {
    int shown = 0;
    bool print = true;
    QList<int> pageCounts;
    QList<bool> windowVisible;
    void attach(ReportManager &manager, ReportFolder &folder);
    QString pdf(ReportFolder &folder, int run) const;
};

// What the tests of a report procedure's window share: the report
// procedures registered once, and for every test a scripted presenter, a
// people file of its own, the previewer's stand-in and cleared request and
// response codes; after every test the window is gone and the file closed.
class ReportWindowTest : public QObject {
    Q_OBJECT
public:
    // `procedure`: the report procedure the test starts ("PrintPEO:KeyId").
    explicit ReportWindowTest(QString procedure) : m_procedure(std::move(procedure)) {}

protected:
    // Destroys the test's window, if one is left; the first step of cleanup.
    virtual void endWindow() = 0;

    const QString m_procedure;
    std::unique_ptr<ScriptedPresenter> m_messages;
    std::unique_ptr<ReportFolder> m_folder;
    PreviewSpy m_preview;
    std::unique_ptr<QSignalSpy> m_finished;

private slots:
    void initTestCase();
    void init();
    void cleanup();
};

// pdfinfo's page count; -1 when the file cannot be read.
int pdfPages(const QString &pdf);
// pdftotext's text in reading order (one line per printed line).
QString pdfText(const QString &pdf, int page = 0);
// Every word with its box (pdftotext -bbox).
std::vector<PdfWord> pdfWords(const QString &pdf);
// Words of one page whose text equals `text`.
std::vector<PdfWord> findWords(const std::vector<PdfWord> &words, const QString &text, int page = 0);
// The printed lines of a page: words grouped by their baseline, left to right.
QStringList pdfLines(const std::vector<PdfWord> &words, int page);

} // namespace qm::test
