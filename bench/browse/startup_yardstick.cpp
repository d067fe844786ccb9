// startup_yardstick FOLDER: the yardstick of startup_bench, the least a Qt
// program does to show a page of people: a main window with a table of the
// first 11 rows of FOLDER/PEOPLE.sqlite in identifier order (one query of
// the file, opened read-only), painted once. It writes the same lines on
// standard error as the program with QUILLMERE_TRACE_START set
// ("quillmere-trace: <what> <CLOCK_MONOTONIC ns> <ms>") and ends after the
// first painted rows.

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>
#include <ctime>

namespace {

long long monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1'000'000'000 + t.tv_nsec;
}

const long long g_start = monotonicNs();

void mark(const char *what)
{
    const long long now = monotonicNs();
    std::fprintf(stderr, "quillmere-trace: %s %lld %.1f\n", what, now, double(now - g_start) / 1e6);
}

class RowsWatch : public QObject {
public:
    bool framePainted = false;
    bool rowsPainted = false;
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !object->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(object);
        if (!framePainted) {
            framePainted = true;
            mark("frame painted");
        }
        auto *view = qobject_cast<QAbstractItemView *>(widget->parentWidget());
        if (!rowsPainted && view && view->viewport() == widget && view->model()->rowCount() > 0) {
            rowsPainted = true;
            mark("rows painted");
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    mark("main");
    QApplication app(argc, argv);
    mark("application");
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_yardstick FOLDER\n");
        return 2;
    }
    RowsWatch watch;
    app.installEventFilter(&watch);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("yardstick"));
    auto *model = new QStandardItemModel(0, 4, &window);
    model->setHorizontalHeaderLabels({QStringLiteral("Id"), QStringLiteral("First Name"), QStringLiteral("Last Name"),
                                      QStringLiteral("Gender")});
    auto *view = new QTableView;
    view->setModel(model);
    window.setCentralWidget(view);
    window.resize(600, 300);
    window.show();
    mark("frame shown");
    mark("browse chosen");
    sqlite3 *db = nullptr;
    const QByteArray path = QByteArray(argv[1]) + "/PEOPLE.sqlite";
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT id, first_name, last_name, gender FROM people ORDER BY id LIMIT 11", -1,
                               &s, nullptr)
            == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                QList<QStandardItem *> row;
                for (int c = 0; c < 4; ++c)
                    row << new QStandardItem(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c))));
                model->appendRow(row);
            }
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return app.exec();
}
