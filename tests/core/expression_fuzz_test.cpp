// Random and mangled filter texts: compiling and evaluating them must never
// crash, hang or overflow the stack; an invalid text always says why and
// where. The number of rounds is fixed, so the run is bounded.

#include "framework/core/expression.h"

#include <gtest/gtest.h>

#include <random>

namespace {

const char *const kPieces[] = {
    "PEO:Id", "PEO:FirstName", "PEO:LastName", "PEO:Gender", "peo:id", " = ", "<>", "<", ">", "<=", ">=",
    " AND ", " OR ", "NOT ", "(", ")", "(", ")", "+", "-", "*", "/", "&", ",", "'", "''", "'abc'", "'O''Hara'",
    "3", "10", "-1", "2.5", ".5", "0", "DEFORMAT(", "UPPER(", "LOWER(", "CLIP(", "INSTRING(", "@D6", "@S10",
    "'01/01/2000'", "'@D6'", "@", "Smith", " ", "  ", "\t", "%", ";", "\"", "1e9", "99999999999999999999",
    "ä", "\xF0\x9F\x98\x80"};

struct Record {
    std::int32_t id = 0;
    QString first, last, gender;
};

TEST(ExpressionFuzz, RandomTextsNeverCrash)
{
    Record r;
    qm::Bindings b;
    b.bind(QStringLiteral("PEO:Id"), &r.id);
    b.bind(QStringLiteral("PEO:FirstName"), &r.first);
    b.bind(QStringLiteral("PEO:LastName"), &r.last);
    b.bind(QStringLiteral("PEO:Gender"), &r.gender);

    std::mt19937 rng(20240601u);
    std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> count(0, 40);
    std::uniform_int_distribution<int> byte(1, 255);
    int valid = 0;
    for (int round = 0; round < 40000; ++round) {
        QString text;
        if (round % 4 == 3) {   // raw bytes
            QByteArray raw;
            for (int i = count(rng); i > 0; --i)
                raw.append(char(byte(rng)));
            text = QString::fromLatin1(raw);
        } else {
            for (int i = count(rng); i > 0; --i)
                text += QString::fromUtf8(kPieces[piece(rng)]);
        }
        if (round % 1000 == 0)   // now and then a very deep or very long one
            text = QString(round % 3000 + 300, u'(') + text;
        QString why;
        int at = -1;
        const qm::Expression e = qm::Expression::compile(text, b, &why, &at);
        r.id = int(rng() % 21) - 10;
        r.first = round % 2 ? QStringLiteral("3") : QString();
        r.last = QStringLiteral("O'Hara  ");
        r.gender = QStringLiteral("M");
        if (e.isValid()) {
            ++valid;
            EXPECT_TRUE(why.isEmpty());
            (void)e.evaluate();
            (void)e.isTrue();
        } else {
            EXPECT_FALSE(why.isEmpty()) << text.toStdString();
            EXPECT_GE(at, 0);
            EXPECT_LE(at, text.size());
            EXPECT_EQ(e.evaluate(), QString());
        }
    }
    EXPECT_GT(valid, 100);   // the generator does reach the evaluator
}

} // namespace
