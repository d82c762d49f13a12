// Heading lines of a Duver compile: levels, part and chapter counters, labels in six
// languages with decimal, roman or word numbers.
#include "app/importers/Duver/DuverCompiler.h"

namespace {

// The tables hold UTF-8 bytes, so accented entries need fromUtf8. The index isn't checked: callers
// must rule out values past the table's end first.
QString word(const char* const* table, qint64 i) { return QString::fromUtf8(table[i]); }

// Indexed by the number itself, with an empty slot 0 so that no offset is needed. It runs to 19
// because the teens are single words.
const char* const kEnglishOnes[] = {"", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight",
                                    "Nine", "Ten", "Eleven", "Twelve", "Thirteen", "Fourteen", "Fifteen",
                                    "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
// Indexed by n / 10. Slots 0 and 1 are empty fillers, since numbers below 20 are answered from the
// ones table.
const char* const kEnglishTens[] = {"", "", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy",
                                    "Eighty", "Ninety"};
const char* const kItalianOnes[] = {"", "Uno", "Due", "Tre", "Quattro", "Cinque", "Sei", "Sette", "Otto",
                                    "Nove", "Dieci", "Undici", "Dodici", "Tredici", "Quattordici",
                                    "Quindici", "Sedici", "Diciassette", "Diciotto", "Diciannove"};
const char* const kItalianTens[] = {"", "", "Venti", "Trenta", "Quaranta", "Cinquanta", "Sessanta",
                                    "Settanta", "Ottanta", "Novanta"};
const char* const kGermanOnes[] = {"", "Eins", "Zwei", "Drei", "Vier", "Fünf", "Sechs", "Sieben", "Acht",
                                   "Neun", "Zehn", "Elf", "Zwölf", "Dreizehn", "Vierzehn", "Fünfzehn",
                                   "Sechzehn", "Siebzehn", "Achtzehn", "Neunzehn"};
const char* const kGermanTens[] = {"", "", "Zwanzig", "Dreißig", "Vierzig", "Fünfzig", "Sechzig",
                                   "Siebzig", "Achtzig", "Neunzig"};
// Runs to 29, further than the other languages, because the twenties are written as one word with
// accents of their own, as in Veintidós.
const char* const kSpanish[] = {"", "Uno", "Dos", "Tres", "Cuatro", "Cinco", "Seis", "Siete", "Ocho",
                                "Nueve", "Diez", "Once", "Doce", "Trece", "Catorce", "Quince",
                                "Dieciséis", "Diecisiete", "Dieciocho", "Diecinueve", "Veinte",
                                "Veintiuno", "Veintidós", "Veintitrés", "Veinticuatro", "Veinticinco",
                                "Veintiséis", "Veintisiete", "Veintiocho", "Veintinueve"};
// The first three slots stay empty: numbers below 30 come from kSpanish.
const char* const kSpanishTens[] = {"", "", "", "Treinta", "Cuarenta", "Cincuenta", "Sesenta", "Setenta",
                                    "Ochenta", "Noventa"};
// Slots 0 and 1 are empty because 100 to 199 are built from Cien and Ciento in the function.
const char* const kSpanishHundreds[] = {"", "", "Doscientos", "Trescientos", "Cuatrocientos", "Quinientos",
                                        "Seiscientos", "Setecientos", "Ochocientos", "Novecientos"};
const char* const kPortugueseOnes[] = {"", "Um", "Dois", "Três", "Quatro", "Cinco", "Seis", "Sete", "Oito",
                                       "Nove", "Dez", "Onze", "Doze", "Treze", "Catorze", "Quinze",
                                       "Dezesseis", "Dezessete", "Dezoito", "Dezenove"};
const char* const kPortugueseTens[] = {"", "", "Vinte", "Trinta", "Quarenta", "Cinquenta", "Sessenta",
                                       "Setenta", "Oitenta", "Noventa"};
const char* const kPortugueseHundreds[] = {"", "", "Duzentos", "Trezentos", "Quatrocentos", "Quinhentos",
                                           "Seiscentos", "Setecentos", "Oitocentos", "Novecentos"};
// Stops at 16; 17 to 19 are put together as Dix- plus a unit.
const char* const kFrench[] = {"", "Un", "Deux", "Trois", "Quatre", "Cinq", "Six", "Sept", "Huit", "Neuf",
                               "Dix", "Onze", "Douze", "Treize", "Quatorze", "Quinze", "Seize"};
// Ends at Soixante, since 70 to 79 are counted on from 60 and 81 to 99 from 80.
const char* const kFrenchTens[] = {"", "", "Vingt", "Trente", "Quarante", "Cinquante", "Soixante"};

// Shared guard of the word functions that reach 999. It returns true when out already holds the
// final answer: empty below 1, digits above 999, so 1000 gives "1000". Passing it is what keeps n
// / 10 and n / 100 inside the tables.
bool outOfRange(qint64 n, QString& out) {
    if (n < 1) {
        out = QStringLiteral("");
        return true;
    }
    if (n > 999) {
        out = QString::number(n);
        return true;
    }
    return false;
}

// Extends the French words from 99 to 999 for headings. 200 gives "Deux Cents", with the s because
// nothing follows, while 250 gives "Deux Cent Cinquante".
QString frenchWithHundreds(qint64 n) {
    if (n < 1) return QStringLiteral("");
    if (n <= 99) return DuverFrenchNumberWords(n);
    // For exactly 100 the rest is 0, whose words are empty, and DuverJoinWords then leaves out the
    // space: "Cent".
    if (n <= 199) return DuverJoinWords(QStringLiteral("Cent"), DuverFrenchNumberWords(n - 100), QStringLiteral(" "));
    if (n <= 999) {
        const QString hundreds = QStringLiteral("%1 Cent").arg(DuverFrenchNumberWords(n / 100));
        const qint64 rest = n % 100;
        return rest == 0 ? hundreds + QStringLiteral("s")
                         : hundreds + QStringLiteral(" ") + DuverFrenchNumberWords(rest);
    }
    return QString::number(n);
}

}  // namespace

// Puts the separator in only when both sides have text, so a round hundred ends without a trailing
// space.
QString DuverJoinWords(const QString& a, const QString& b, const QString& separator) {
    if (b.isEmpty()) return a;
    if (a.isEmpty()) return b;
    return a + separator + b;
}

// Greedy subtraction: the table falls in value and lists the subtractive pairs such as CM and IV
// between the plain letters, so its order matters. 1994 takes M (994 left), CM (94), XC (4) and
// IV, giving MCMXCIV. Zero and negative numbers give an empty string.
QString DuverRomanNumeral(qint64 n) {
    static const std::pair<int, const char*> table[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"},
                                                         {100, "C"},  {90, "XC"},  {50, "L"},  {40, "XL"},
                                                         {10, "X"},   {9, "IX"},   {5, "V"},   {4, "IV"},
                                                         {1, "I"}};
    QString out;
    if (n < 1) return out;
    // Huge counters would build huge numerals; a counter never gets near this in a real book.
    if (n > 100000) return QString::number(n);
    for (const auto& [value, numeral] : table)
        while (n >= value) {
            out += QLatin1String(numeral);
            n -= value;
        }
    return out;
}

// Up to 19 it is a lookup, up to 99 tens and unit with a hyphen, and above that the hundreds plus
// a recursive call for the last two digits. 105 becomes "One Hundred" and the words for 5, "One
// Hundred Five".
QString DuverEnglishNumberWords(qint64 n) {
    QString out;
    if (outOfRange(n, out)) return out;
    if (n < 20) return word(kEnglishOnes, n);
    if (n < 100) {
        const QString tens = word(kEnglishTens, n / 10);
        return n % 10 ? QStringLiteral("%1-%2").arg(tens, word(kEnglishOnes, n % 10)) : tens;
    }
    const QString hundreds = QStringLiteral("%1 Hundred").arg(word(kEnglishOnes, n / 100));
    return DuverJoinWords(hundreds, n % 100 ? DuverEnglishNumberWords(n % 100) : QString(), QStringLiteral(" "));
}

QString DuverItalianNumberWords(qint64 n) {
    QString out;
    if (outOfRange(n, out)) return out;
    if (n < 20) return word(kItalianOnes, n);
    if (n < 100) {
        QString tens = word(kItalianTens, n / 10);
        const qint64 unit = n % 10;
        if (unit == 0) return tens;
        // Uno and Otto begin with a vowel, so the tens word loses its last letter before them:
        // Venti and Uno give VentUno, Trenta and Otto give TrentOtto.
        if (unit == 1 || unit == 8) tens.chop(1);
        return tens + word(kItalianOnes, unit);
    }
    const QString rest = n % 100 ? DuverItalianNumberWords(n % 100) : QString();
    // One hundred is plain Cento with no unit in front; from 200 on the unit leads, so 250 is Due,
    // cento and Cinquanta run together.
    if (n < 200) return QStringLiteral("Cento") + rest;
    return word(kItalianOnes, n / 100) + QStringLiteral("cento") + rest;
}

QString DuverGermanNumberWords(qint64 n) {
    QString out;
    if (outOfRange(n, out)) return out;
    // One is Eins when it stands alone or ends the number, but Ein inside a compound. 101 shows
    // both: "Einhundert" from this lambda, then "Eins" from the recursive call.
    auto unitInCompound = [](qint64 u) { return u == 1 ? QStringLiteral("Ein") : word(kGermanOnes, u); };
    if (n < 20) return word(kGermanOnes, n);
    if (n < 100) {
        const QString tens = word(kGermanTens, n / 10);
        // The unit goes before the tens, so 21 gives EinundZwanzig.
        return n % 10 ? QStringLiteral("%1und%2").arg(unitInCompound(n % 10), tens) : tens;
    }
    const QString rest = n % 100 ? DuverGermanNumberWords(n % 100) : QString();
    return QStringLiteral("%1hundert").arg(unitInCompound(n / 100)) + rest;
}

QString DuverSpanishNumberWords(qint64 n) {
    QString out;
    if (outOfRange(n, out)) return out;
    if (n < 30) return word(kSpanish, n);
    if (n < 100) {
        const QString tens = word(kSpanishTens, n / 10);
        return n % 10 ? QStringLiteral("%1 y %2").arg(tens, word(kSpanish, n % 10)) : tens;
    }
    // Has to come before the next test: 100 would otherwise reach it with a rest of 0 and end as
    // "Ciento " with a loose space.
    if (n == 100) return QStringLiteral("Cien");
    if (n < 200) return QStringLiteral("Ciento ") + DuverSpanishNumberWords(n - 100);
    return DuverJoinWords(word(kSpanishHundreds, n / 100), n % 100 ? DuverSpanishNumberWords(n % 100) : QString(),
                          QStringLiteral(" "));
}

QString DuverPortugueseNumberWords(qint64 n) {
    QString out;
    if (outOfRange(n, out)) return out;
    if (n < 20) return word(kPortugueseOnes, n);
    if (n < 100) {
        const QString tens = word(kPortugueseTens, n / 10);
        return n % 10 ? QStringLiteral("%1 e %2").arg(tens, word(kPortugueseOnes, n % 10)) : tens;
    }
    // The round hundred has its own word, and catching it here keeps the "Cento e " branch for 101
    // to 199, where words do follow the joiner.
    if (n == 100) return QStringLiteral("Cem");
    if (n < 200) return QStringLiteral("Cento e ") + DuverPortugueseNumberWords(n - 100);
    const QString hundreds = word(kPortugueseHundreds, n / 100);
    return n % 100 ? hundreds + QStringLiteral(" e ") + DuverPortugueseNumberWords(n % 100) : hundreds;
}

// Covers 1 to 99 by itself; frenchWithHundreds calls it for the hundreds digit and for the rest.
QString DuverFrenchNumberWords(qint64 n) {
    if (n < 1 || n > 99) return n < 1 ? QStringLiteral("") : QString::number(n);
    if (n <= 16) return word(kFrench, n);
    if (n <= 19) return QStringLiteral("Dix-") + word(kFrench, n - 10);
    if (n < 70) {
        const QString tens = word(kFrenchTens, n / 10);
        const qint64 unit = n % 10;
        if (unit == 0) return tens;
        // A unit of 1 is joined with "et" rather than a hyphen: 21 is Vingt et Un, 22 is
        // Vingt-Deux.
        if (unit == 1) return QStringLiteral("%1 et Un").arg(tens);
        return QStringLiteral("%1-%2").arg(tens, word(kFrench, unit));
    }
    // Seventy is counted on from sixty, so the recursion gets 10 to 19: 77 asks for 17 and gives
    // Soixante-Dix-Sept. 71 is taken out first because it needs "et".
    if (n < 80) {
        if (n == 71) return QStringLiteral("Soixante et Onze");
        return QStringLiteral("Soixante-%1").arg(DuverFrenchNumberWords(n - 60));
    }
    // Exactly 80 carries a plural s that drops once a unit follows. 81 to 99 recurse with 1 to 19,
    // so 91 gives Quatre-Vingt-Onze.
    if (n == 80) return QStringLiteral("Quatre-Vingts");
    return QStringLiteral("Quatre-Vingt-%1").arg(DuverFrenchNumberWords(n - 80));
}

// Builds one heading line and moves the counters in the context on, so calling it twice for the
// same heading would use up two numbers.
QString DuverHeadingLine(DuverWalkContext& context, int level, const QString& text, bool isPart,
                         bool isChapter, bool counts) {
    if (level > 6) {
        context.overflowed = true;
        level = 6;
    }
    // Counting goes on even when numbering is "none". A heading flagged as both part and chapter
    // counts as a part. The chapter counter isn't reset at a new part, so chapters number on
    // across parts.
    if (counts) {
        if (isPart) ++context.partCount;
        else if (isChapter) ++context.chapterCount;
    }
    QString label;
    // A heading that isn't counted gets no label, as it would otherwise repeat the number of the
    // one before.
    if ((isPart || isChapter) && counts && context.numbering != QLatin1String("none")) {
        QString language = context.language;
        QString style = context.numbering;
        // Overrides both language and style, so a roman setting still gives "Chapter 12". It has
        // no effect under "none", which was ruled out above.
        if (context.useEnglishArabicNumbers) {
            language = QStringLiteral("en");
            style = QStringLiteral("arabic");
        }
        QString part = QStringLiteral("Part"), chapter = QStringLiteral("Chapter");
        if (language == QLatin1String("it")) part = QStringLiteral("Parte"), chapter = QStringLiteral("Capitolo");
        else if (language == QLatin1String("fr")) part = QStringLiteral("Partie"), chapter = QStringLiteral("Chapitre");
        else if (language == QLatin1String("de")) part = QStringLiteral("Teil"), chapter = QStringLiteral("Kapitel");
        else if (language == QLatin1String("es") || language == QLatin1String("pt"))
            part = QStringLiteral("Parte"), chapter = QString::fromUtf8("Capítulo");
        const QString w = isPart ? part : chapter;
        const qint64 n = isPart ? context.partCount : context.chapterCount;
        QString number;
        if (style == QLatin1String("roman")) {
            number = DuverRomanNumeral(n);
        } else if (style == QLatin1String("words")) {
            if (language == QLatin1String("it")) number = DuverItalianNumberWords(n);
            else if (language == QLatin1String("fr")) number = frenchWithHundreds(n);
            else if (language == QLatin1String("de")) number = DuverGermanNumberWords(n);
            else if (language == QLatin1String("es")) number = DuverSpanishNumberWords(n);
            else if (language == QLatin1String("pt")) number = DuverPortugueseNumberWords(n);
            else number = DuverEnglishNumberWords(n);
        } else {
            number = QString::number(n);
        }
        label = w + QStringLiteral(" ") + number;
    }
    // Raises zero and negative levels to 1 without setting the overflow flag, since a heading
    // needs at least one mark.
    const QString marks(std::max(level, 1), QLatin1Char('#'));
    // The three values go into one arg call, which fills the markers in a single pass; chained
    // calls would replace a "%1" occurring in the user's own title.
    if (!label.isEmpty() && !text.isEmpty()) return QStringLiteral("%1 %2: %3").arg(marks, label, text);
    return QStringLiteral("%1 %2").arg(marks, label.isEmpty() ? text : label);
}
