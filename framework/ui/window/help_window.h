#pragma once
// The program's help: HTML pages shipped in the resources under ":/help",
// shown in one help window with a list of topics and a search field.
// A topic is a page name: "contents", "search", "helponhelp" or a procedure
// name such as "Browsepeople"; a topic without a page of its own shows the
// contents.

#include <QString>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QTextBrowser;

namespace qm {

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // The one help window of the program (created on first use).
    static HelpWindow *instance();
    // Opens the help window at a topic and brings it to the front.
    static void showTopic(const QString &topic);
    // Opens it with the search field focused.
    static void showSearch();
    // Closes and deletes the help window, if any (program end).
    static void shutdown();

    // The resource path of a topic's page (":/help/browsepeople.html").
    static QString pagePath(const QString &topic);

    // The topic now shown, and the titles of the listed topics.
    QString currentTopic() const;
    QStringList listedTitles() const;
    // Lists only the topics whose page contains every word of `text`.
    void search(const QString &text);

private:
    explicit HelpWindow(QWidget *parent = nullptr);
    void loadTopics();
    void open(const QString &topic);

    struct Topic {
        QString name;
        QString title;
        QString plainText;
    };
    QList<Topic> m_topics;
    QString m_current;
    QLineEdit *m_search = nullptr;
    QListWidget *m_list = nullptr;
    QTextBrowser *m_page = nullptr;
};

} // namespace qm
