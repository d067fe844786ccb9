/*
 * Shows the help pages held in the program's resources in one shared window, with a searchable
 * topic list beside the page. The constructor loads each topic's title and plain text once;
 * search() filters that store into the list. List rows carry the topic name as user data, and
 * rows, links and callers all go through open(), which shows the page and marks its row.
 */
#include "framework/ui/window/help_window.h"

#include "framework/ui/window/dialog_units.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

namespace qm {

namespace {
// Becomes null by itself when the window is deleted, so instance() can then create a new one.
QPointer<HelpWindow> g_help;

// A page that cannot be opened reads as empty, which the callers take as missing.
QString readPage(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QString pageTitle(const QString &html, const QString &fallback)
{
    // The shortest match is taken and may run over several lines; the fallback serves pages
    // without a title element.
    static const QRegularExpression re(QStringLiteral("<title>(.*?)</title>"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(html);
    return m.hasMatch() ? m.captured(1).trimmed() : fallback;
}
} // namespace

HelpWindow *HelpWindow::instance()
{
    if (!g_help)
        g_help = new HelpWindow;
    return g_help;
}

void HelpWindow::showTopic(const QString &topic)
{
    HelpWindow *w = instance();
    // A search left from before would list other topics than the one shown.
    w->m_search->clear();
    // Opened after the clearing above has refilled the list, so that the topic's row is there to
    // be marked.
    w->open(topic);
    w->show();
    w->raise();
    w->activateWindow();
}

void HelpWindow::showSearch()
{
    showTopic(QStringLiteral("search"));
    HelpWindow *w = instance();
    // Set last, because showTopic() empties the field and activates the window.
    w->m_search->setFocus();
    w->m_search->selectAll();
}

void HelpWindow::shutdown()
{
    delete g_help.data();
}

QString HelpWindow::pagePath(const QString &topic)
{
    // The topic "File:Open" becomes ":/help/fileopen.html".
    QString file = topic.toLower();
    file.remove(QLatin1Char(':'));
    return QStringLiteral(":/help/") + file + QStringLiteral(".html");
}

HelpWindow::HelpWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Application Help"));
    // Closing just hides the window, so the loaded topics last until shutdown().
    setAttribute(Qt::WA_DeleteOnClose, false);

    m_search = new QLineEdit;
    m_search->setPlaceholderText(QStringLiteral("Search for"));
    m_search->setClearButtonEnabled(true);
    m_list = new QListWidget;
    m_page = new QTextBrowser;
    // Clicked links arrive at the anchorClicked handler below instead of being loaded by the
    // browser.
    m_page->setOpenLinks(false);

    auto *left = new QWidget;
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(QStringLiteral("&Search:"));
    label->setBuddy(m_search);
    leftLayout->addWidget(label);
    leftLayout->addWidget(m_search);
    leftLayout->addWidget(m_list, 1);

    auto *split = new QSplitter;
    split->addWidget(left);
    split->addWidget(m_page);
    split->setStretchFactor(1, 1);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(split);

    // Needs m_list to exist, as it fills the list through search().
    loadTopics();
    connect(m_search, &QLineEdit::textChanged, this, &HelpWindow::search);
    // Enter opens the first listed topic, then looks for the first search word in it. The find has
    // to follow open(), which replaces the text.
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        if (m_list->count() > 0)
            open(m_list->item(0)->data(Qt::UserRole).toString());
        if (!m_search->text().trimmed().isEmpty())
            m_page->find(m_search->text().trimmed().split(QLatin1Char(' ')).first());
    });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        open(item->data(Qt::UserRole).toString());
    });
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        open(item->data(Qt::UserRole).toString());
    });
    connect(m_page, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        // Links with other schemes are ignored. For the rest the base name is the topic:
        // "printing.html" opens "printing".
        if (url.scheme().isEmpty() || url.scheme() == QLatin1String("qrc"))
            open(QFileInfo(url.path()).completeBaseName());
    });
    // Escape closes the help, as it does any secondary window.
    auto *closeKey = new QAction(this);
    closeKey->setShortcut(QKeySequence(Qt::Key_Escape));
    closeKey->setShortcutContext(Qt::WindowShortcut);
    connect(closeKey, &QAction::triggered, this, &QWidget::close);
    addAction(closeKey);

    resize(DialogUnits::toPixels(this, 360, 230));
    split->setSizes({DialogUnits::toPixelsX(this, 100), DialogUnits::toPixelsX(this, 260)});
}

void HelpWindow::loadTopics()
{
    // The contents page lists the topics in order, one link per topic.
    const QString contents = readPage(pagePath(QStringLiteral("contents")));
    // Takes links that end right at .html, with no dot or # in the name, so a link to a section
    // inside a page adds no topic.
    static const QRegularExpression link(QStringLiteral("href=\"([^\".#]+)\\.html\""));
    // Contents comes first; a page linked twice is listed once.
    QStringList names{QStringLiteral("contents")};
    for (auto it = link.globalMatch(contents); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!names.contains(name))
            names.append(name);
    }
    for (const QString &name : names) {
        const QString html = readPage(pagePath(name));
        // A linked page that is missing or empty is left out of the list.
        if (html.isEmpty())
            continue;
        QTextDocument doc;
        doc.setHtml(html);
        // The plain text is kept so that a search does not match HTML tags.
        m_topics.append({name, pageTitle(html, name), doc.toPlainText()});
    }
    // An empty search has no words to fail on and so lists every topic.
    search(QString());
}

void HelpWindow::search(const QString &text)
{
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    m_list->clear();
    for (const Topic &t : m_topics) {
        bool all = true;
        // Each word must occur in the text or the title, in any order and as part of a longer word
        // too: "print page" finds a topic with "Printing" in its title and "pages" in its text.
        for (const QString &w : words)
            all = all && (t.plainText.contains(w, Qt::CaseInsensitive) ||
                          t.title.contains(w, Qt::CaseInsensitive));
        if (!all)
            continue;
        auto *item = new QListWidgetItem(t.title, m_list);
        item->setData(Qt::UserRole, t.name);
    }
}

void HelpWindow::open(const QString &topic)
{
    QString path = pagePath(topic);
    // An unknown topic shows the contents page instead.
    if (!QFile::exists(path))
        path = pagePath(QStringLiteral("contents"));
    const QString html = readPage(path);
    if (html.isEmpty()) {
        m_current.clear();
        m_page->setPlainText(QStringLiteral("The help pages are missing from this program."));
        return;
    }
    // Taken from the path, not the argument, so it is lower case and says "contents" after the
    // fallback.
    m_current = QFileInfo(path).completeBaseName();
    m_page->setHtml(html);
    setWindowTitle(QStringLiteral("Application Help - ") + pageTitle(html, m_current));
    // Selecting a row emits neither itemClicked nor itemActivated, so this does not call open()
    // again. When a search has filtered the topic out, the selection stays as it was.
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->data(Qt::UserRole).toString() == m_current)
            m_list->setCurrentRow(i);
}

QString HelpWindow::currentTopic() const
{
    return m_current;
}

// Follows the list as filtered by the current search, in the order shown.
QStringList HelpWindow::listedTitles() const
{
    QStringList titles;
    for (int i = 0; i < m_list->count(); ++i)
        titles.append(m_list->item(i)->text());
    return titles;
}

} // namespace qm
