// The page of the Word and rich-text exports: the input is a page. Forms and objects become
// plain blocks (the pass leaves everything else as it was, and a second pass changes nothing);
// the page is then read as a rich-text document, and every list item's label is its number
// (the list's start and the item's place) written in the list's kind: letters, roman numerals
// or digits, or a bullet for a list without numbers. The RTF and ODT writers then write it.
#include <QTextBlock>
#include <QTextList>
#include <cstdio>
#include <cstdlib>

#include "app/export/VTExportProcessing.h"
#include "app/export/VTODFWriter.h"
#include "app/export/VTRTFWriter.h"
#include "app/export/VTRichTextDocument.h"
#include "fuzz/FuzzTarget.h"

namespace {

void richTextCheck(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The text outside "<...>" (read without quotes, so only for pages that have none).
QString richTextOutsideTags(const QString& html) {
    QString out;
    bool inTag = false;
    for (const QChar c : html) {
        if (c == u'<') inTag = true;
        else if (c == u'>' && inTag) inTag = false;
        else if (!inTag) out += c;
    }
    return out;
}

qint64 richTextLettersValue(const QString& s) {
    qint64 n = 0;
    for (const QChar c : s) {
        const char16_t u = c.toLower().unicode();
        if (u < u'a' || u > u'z') return -1;
        n = n * 26 + (u - u'a' + 1);
        if (n > (qint64(1) << 40)) return -1;
    }
    return n;
}

qint64 richTextRomanValue(const QString& s) {
    const auto value = [](char16_t u) -> int {
        switch (u) {
            case u'i': return 1;
            case u'v': return 5;
            case u'x': return 10;
            case u'l': return 50;
            case u'c': return 100;
            case u'd': return 500;
            case u'm': return 1000;
            default: return 0;
        }
    };
    qint64 n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const int v = value(s.at(i).toLower().unicode());
        if (v == 0) return -1;
        const int next = i + 1 < s.size() ? value(s.at(i + 1).toLower().unicode()) : 0;
        n += v < next ? -v : v;
    }
    return n;
}

void richTextCheckLabels(const QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextList* list = block.textList();
        if (!list) continue;
        const QString label = VTRichTextListLabel(list, block);
        if (!VTRichTextListIsOrdered(list)) {
            richTextCheck(label == QString(QChar(0x2022)), "a list without numbers has a bullet");
            continue;
        }
        richTextCheck(label.endsWith(u'.') && label.size() > 1, "a number ends in a full stop");
        const QString body = label.chopped(1);
        const qint64 number = qint64(VTRichTextListStart(list)) + list->itemNumber(block);
        const QTextListFormat::Style style = list->format().style();
        const bool letters = style == QTextListFormat::ListLowerAlpha || style == QTextListFormat::ListUpperAlpha;
        const bool roman = style == QTextListFormat::ListLowerRoman || style == QTextListFormat::ListUpperRoman;
        const bool upper = style == QTextListFormat::ListUpperAlpha || style == QTextListFormat::ListUpperRoman;
        if (letters && number >= 1) {
            richTextCheck(richTextLettersValue(body) == number, "letters count the item");
        } else if (roman && number >= 1 && number < 4000) {
            richTextCheck(richTextRomanValue(body) == number, "roman numerals count the item");
        } else {
            bool ok = false;
            richTextCheck(body.toLongLong(&ok) == number && ok, "digits count the item");
            continue;
        }
        richTextCheck(upper ? body == body.toUpper() : body == body.toLower(), "the case of the list's kind");
    }
}

int fuzzRichText(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString blocks = VTExportProcessing::formsAndObjectFallbacksAsBlocks(html);
    richTextCheck(VTExportProcessing::formsAndObjectFallbacksAsBlocks(blocks) == blocks, "a second pass changes nothing");
    if (!html.contains(u'"') && !html.contains(u'\'') && !html.contains(QLatin1String("<!--")))
        richTextCheck(richTextOutsideTags(blocks) == richTextOutsideTags(html), "only tags change");
    VTError error;
    if (const auto document = VTRichTextDocument::fromHTML(blocks, &error)) {
        richTextCheckLabels(*document);
        // The writers that number the lists: RTF in memory, an ODT package in the scratch folder.
        (void)VTRTFWriter::rtfFromTextDocument(*document);
        static const QString odt = fuzz::scratchRoot() + QStringLiteral("/richtext.odt");
        VTError written;
        (void)VTODFWriter::writeODT(*document, odt, QStringLiteral("Fuzz"), &written);
    }
    return 0;
}

}  // namespace

VANTRY_FUZZ_GUI_ENTRY(richtext, fuzzRichText)
