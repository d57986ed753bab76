/*
 * Captions are scanned from left to right with "&&" passed over as one unit, so its second '&'
 * never starts a mark. Letters are compared by the key that types them, which lets Cyrillic and
 * Latin captions share one set of taken keys. CaptionWithMnemonic adds to that set, so captions
 * built in turn with the same set get different keys.
 */
#include "Shared/Forms/Mnemonics.h"

QString ShownText(const QString& caption) {
    QString shown;
    shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // The character after a mark is kept whatever it is: "&&" leaves one '&', and a lone '&'
        // at the very end leaves nothing.
        if (caption[i] == '&' && i + 1 < caption.size())
            ++i;
        else if (caption[i] == '&')
            continue;
        shown += caption[i];
    }
    return shown;
}

QChar MnemonicOf(const QString& caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] != '&')
            return caption[i + 1];
        ++i;
    }
    return {};
}

QChar MnemonicKey(QChar letter) {
    // The Russian layout's letters in the order of the Latin keys A to Z, then the keys of
    // Х Ъ Ж Э Б Ю Ё, which type punctuation in the Latin layout.
    static const QString Cyrillic = QString::fromUtf8("ФИСВУАПРШОЛДЬТЩЗЙКЫЕГМЦЧНЯ");
    static const QString Others = QString::fromUtf8("ХЪЖЭБЮЁ");
    static const QString OtherKeys = "[];',.`";
    const QChar upper = letter.toUpper();
    // For example 'т' becomes Т, found at index 13, which gives 'N'.
    if (qsizetype i = Cyrillic.indexOf(upper); i >= 0)
        return QChar(char16_t(u'A' + i));
    if (qsizetype i = Others.indexOf(upper); i >= 0)
        return OtherKeys[i];
    return upper;
}

QString PlainCaption(const QString& text) {
    QString caption = text;
    return caption.replace('&', "&&");
}

QSet<QChar> MnemonicKeys(const QStringList& captions) {
    QSet<QChar> keys;
    for (const QString& caption : captions)
        if (QChar letter = MnemonicOf(caption); !letter.isNull())
            keys << MnemonicKey(letter);
    return keys;
}

QString CaptionWithMnemonic(const QString& text, QSet<QChar>& taken) {
    auto free = [&](qsizetype i) {
        return text[i].isLetterOrNumber() && !taken.contains(MnemonicKey(text[i]));
    };
    qsizetype chosen = -1;
    // Word starts are tried first, then any position. With S taken, "Save & Send" has no free word
    // start, so the second pass picks 'a' and the result is "S&ave && Send".
    for (qsizetype i = 0; i < text.size() && chosen < 0; ++i)
        if (free(i) && (i == 0 || !text[i - 1].isLetterOrNumber()))
            chosen = i;
    for (qsizetype i = 0; i < text.size() && chosen < 0; ++i)
        if (free(i))
            chosen = i;
    QString caption;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i == chosen)
            caption += '&';
        caption += text[i];
        if (text[i] == '&')
            caption += '&';
    }
    if (chosen >= 0)
        taken.insert(MnemonicKey(text[chosen]));
    return caption;
}
