// Dialog units and the resizer.

#include "framework/ui/window/dialog_units.h"
#include "framework/ui/window/resizer.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>
#include <cmath>

using namespace qm;

class LayoutTest : public QObject {
    Q_OBJECT
private slots:
    void dialogUnitsFollowTheFont_data()
    {
        QTest::addColumn<int>("pointSize");
        QTest::addColumn<int>("du");
        for (int size : {8, 12, 20})
            for (int du : {1, 4, 8, 240, 400}) {
                const QByteArray name = QByteArray::number(size) + "pt, " + QByteArray::number(du) + " units";
                QTest::newRow(name.constData()) << size << du;
            }
    }

    void dialogUnitsFollowTheFont()
    {
        QFETCH(int, pointSize);
        QFETCH(int, du);
        QWidget w;
        QFont f = DialogUnits::windowFont();
        f.setPointSize(pointSize);
        w.setFont(f);
        // Worked independently: the average letter width and the line height.
        const QFontMetricsF fm(f);
        const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        const double cellWidth = fm.horizontalAdvance(letters) / 52.0;
        QCOMPARE(DialogUnits::toPixelsX(&w, du), int(std::lround(du * cellWidth / 4)));
        QCOMPARE(DialogUnits::toPixelsY(&w, du), int(std::lround(du * fm.height() / 8)));
        // Four horizontal units are one average character, eight vertical ones a line.
        QVERIFY(std::abs(DialogUnits::toPixelsX(&w, 4) - cellWidth) <= 0.5);
        QVERIFY(std::abs(DialogUnits::toPixelsY(&w, 8) - fm.height()) <= 0.5);
    }

    void adjacentControlsStayAdjacent()
    {
        QWidget w;
        // 13 units wide each, side by side: rounding must not open gaps.
        for (int x = 0; x < 60; x += 13) {
            const QRect a = DialogUnits::toPixels(&w, x, 2, 13, 14);
            const QRect b = DialogUnits::toPixels(&w, x + 13, 2, 13, 14);
            QCOMPARE(a.right() + 1, b.left());
        }
    }

    void resizerGrowsListsAndMovesButtons()
    {
        QWidget window;
        window.resize(400, 300);
        auto *label = new QLabel(QStringLiteral("Name"), &window);
        label->setGeometry(10, 10, 60, 20);
        auto *list = new QTableView(&window);
        list->setGeometry(10, 40, 380, 200);
        auto *close = new QPushButton(QStringLiteral("Close"), &window);
        close->setGeometry(310, 260, 80, 28);
        auto *help = new QPushButton(QStringLiteral("Help"), &window);
        help->setGeometry(10, 260, 80, 28);

        Resizer resizer(&window);
        QCOMPARE(window.minimumSize(), QSize(400, 300));
        QCOMPARE(resizer.rule(list), unsigned(Resizer::Grow));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        window.resize(500, 360);
        QTRY_COMPARE(list->geometry(), QRect(10, 40, 480, 260));
        QCOMPARE(label->geometry(), QRect(10, 10, 60, 20));          // top left: stays
        QCOMPARE(close->geometry(), QRect(410, 320, 80, 28));        // bottom right: follows
        QCOMPARE(help->geometry(), QRect(10, 320, 80, 28));          // bottom left: moves down

        // A rule set by the window wins over the default.
        resizer.setRule(close, Resizer::Fixed);
        QCOMPARE(close->geometry(), QRect(310, 260, 80, 28));

        // Never below the design size.
        window.resize(200, 100);
        QCOMPARE(window.size(), QSize(400, 300));
    }
};

QTEST_MAIN(LayoutTest)
#include "tst_layout.moc"
