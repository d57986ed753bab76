#pragma once

// Mnemonics of captions: an '&' before the letter that Alt opens a menu or presses a button
// with ("&Файл", "Со&хранить"); "&&" shows one '&'. The text a caption shows and that a screen
// reader reads is the caption without its marks.

#include <QChar>
#include <QSet>
#include <QString>
#include <QStringList>

// The text shown: the marks taken out, "&&" as "&".
QString ShownText(const QString& caption);

// The letter after the caption's mark; a null character when it has none.
QChar MnemonicOf(const QString& caption);

// The key a letter is typed with: a Cyrillic letter and the Latin letter on the same key of the
// Russian layout (Ф and A, Т and N) are one key, since Qt takes the Latin letter of a key as well
// when a non-Latin layout is active. Letters in upper case; anything else as it is.
QChar MnemonicKey(QChar letter);

// A caption that shows the text as it is: its '&' doubled, so that none makes a mnemonic.
QString PlainCaption(const QString& text);

// The keys of the captions' mnemonics.
QSet<QChar> MnemonicKeys(const QStringList& captions);

// A caption for a text that comes from data (a scheme's file name, a plug-in's operation): its own
// '&' shown as such, and a mark before the first letter or digit whose key is not in `taken`, at
// the start of a word where one is free. The key chosen is added to `taken`; a text with no free
// letter gets no mark.
QString CaptionWithMnemonic(const QString& text, QSet<QChar>& taken);
