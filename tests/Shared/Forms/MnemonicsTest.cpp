#include "Shared/Forms/Mnemonics.h"

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

TEST(MnemonicsTest, TheShownTextLeavesOutTheMarksAndShowsADoubledAmpersandOnce) {
    struct Case {
        const char* Caption;
        const char* Shown;
        char16_t Letter;
    } cases[] = {
        {"&Файл", "Файл", u'Ф'},       {"Со&хранить", "Сохранить", u'х'},
        {"Сохранить", "Сохранить", 0}, {"R&&D", "R&D", 0},
        {"R&&&D", "R&D", u'D'},        {"", "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QString::fromUtf8(c.Shown), ShownText(QString::fromUtf8(c.Caption))) << c.Caption;
        EXPECT_EQ(QChar(c.Letter), MnemonicOf(QString::fromUtf8(c.Caption))) << c.Caption;
    }
    EXPECT_EQ("R&&D", PlainCaption("R&D"));
    EXPECT_EQ("R&D", ShownText(PlainCaption("R&D")));
    EXPECT_EQ(QChar(), MnemonicOf(PlainCaption("&Файл")));
}

// A Cyrillic letter and the Latin letter of its key on the Russian layout are one key.
TEST(MnemonicsTest, LettersOnOneKeyOfTheRussianLayoutAreOneKey) {
    EXPECT_EQ(QChar('A'), MnemonicKey(QChar(u'Ф')));
    EXPECT_EQ(QChar('A'), MnemonicKey(QChar(u'ф')));
    EXPECT_EQ(QChar('A'), MnemonicKey(QChar('a')));
    EXPECT_EQ(QChar('N'), MnemonicKey(QChar(u'т')));
    EXPECT_EQ(QChar('T'), MnemonicKey(QChar(u'Е')));
    EXPECT_EQ(QChar('Z'), MnemonicKey(QChar(u'я')));
    EXPECT_EQ(QChar('['), MnemonicKey(QChar(u'х')));
    EXPECT_EQ(QChar('`'), MnemonicKey(QChar(u'ё')));
    EXPECT_EQ(QChar('4'), MnemonicKey(QChar('4')));
    EXPECT_EQ((QSet<QChar>{'A', 'N'}), MnemonicKeys({"&Файл", "Пор&т", "Вид"}));
}

// The captions of data get the first free letter, a word's first one where it can; their own
// '&' is shown as such.
TEST(MnemonicsTest, ACaptionFromDataGetsTheFirstFreeLetterAndKeepsItsAmpersands) {
    struct Case {
        const char* Text;
        QSet<QChar> Taken;
        const char* Caption;
        QSet<QChar> TakenAfter;
    } cases[] = {
        {"Срезы", {}, "&Срезы", {'C'}},
        // С and П are taken (the menus "Справка" and "Прервать"): no word's first letter is free.
        {"Считать параметры", {'C', 'G'}, "С&читать параметры", {'C', 'G', 'X'}},
        {"Сохранить как", {'C'}, "Сохранить &как", {'C', 'R'}},
        // The Latin T is the key of the Cyrillic Е.
        {"TCP Тест", {'T'}, "TCP &Тест", {'T', 'N'}},
        {"R&D", {}, "&R&&D", {'R'}},
        {"R&D", {'R'}, "R&&&D", {'R', 'D'}},
        {"ФФ", {'A'}, "ФФ", {'A'}},
        {"", {}, "", {}},
    };
    for (const Case& c : cases) {
        QSet<QChar> taken = c.Taken;
        const QString caption = CaptionWithMnemonic(QString::fromUtf8(c.Text), taken);
        EXPECT_EQ(QString::fromUtf8(c.Caption), caption) << c.Text;
        EXPECT_EQ(QString::fromUtf8(c.Text), ShownText(caption)) << c.Text;
        EXPECT_EQ(c.TakenAfter, taken) << c.Text;
    }
}
