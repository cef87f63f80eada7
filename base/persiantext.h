#pragma once

// Persian texts carry the zero-width non-joiner (U+200C) where Persian spelling puts it;
// `tests/texts/tst_persianspelling` checks the string literals of every folder with Debian's
// dictionary (`hunspell`, `myspell-fa`) and skips when it is missing. What people type is compared
// with or without the non-joiner (`base/persiantext.h`, `utils/PersianText.js`): word commands,
// auto-response triggers, custom commands and the sidebar search. The shop's product search and the
// member search still compare as typed.

#include <QByteArray>
#include <QString>

namespace PersianText {

// What a person typed, made comparable with the program's own spelling: Persian is typed both
// with and without the zero-width non-joiner (U+200C) between the parts of a word, and both
// forms mean the same word. Only the non-joiner goes; everything else stays as typed.
QString withoutNonJoiners(const QString &text);

// Whether two typed texts are the same once non-joiners are set aside.
bool sameTyped(const QString &a, const QString &b);

// The form in which a text is indexed and searched, so that what a reader calls the same word
// is found however it was typed: Arabic yeh and kaf become the Persian ی and ک, short-vowel
// marks, the tatweel and the non-joiner go, and Persian and Arabic-Indic digits become ASCII.
QString searchForm(const QString &text);
// The same on UTF-8 bytes, appended to out (for SQL functions that fold a million rows).
void appendSearchForm(const char *utf8, qsizetype size, QByteArray &out);

// A text as a reader sees it, for rules that judge what a message shows: compatibility forms
// become their plain characters (NFKC: full-width "ＨＴＴＰＳ：／／" is "https://"), the decimal
// digits of every script become ASCII digits (۰۹۱۲ and ٠٩١٢ are 0912), and the characters
// that show nothing (the zero-width space and joiners, the non-joiner, direction marks and
// isolates, variation selectors) are dropped. Only for matching: the non-joiner belongs to
// Persian words, so stored and displayed text keeps it.
QString shownForm(const QString &text);

} // namespace PersianText
