// The web import's HTML-to-Markdown converter (Textifier): the input is a page's words
// (printable ASCII but "$", and line breaks), put as text into an element the first byte chooses (a
// paragraph, a heading, a list item, a table cell, a quotation, a link, a second paragraph) and
// cut into two runs at the place the second byte chooses. What the MultiMarkdown processor
// makes of the Markdown must show the same characters, white space aside: a page's words never
// turn into syntax.
#include <cstdio>
#include <cstdlib>

#include "app/processing/mmd/MarkdownToString.h"
#include "textifier/textifier.h"
#include "fuzz/FuzzTarget.h"

namespace {

QString webTextHtmlEscaped(const QString& text) {
    QString out = text;
    out.replace(u'&', QLatin1String("&amp;")).replace(u'<', QLatin1String("&lt;")).replace(u'>', QLatin1String("&gt;"));
    return out;
}

// The characters a reader sees on the page: tags left out, character references read, white
// space (and the invisible word joiner the include guard puts in) left out.
QString webTextShownCharacters(const QString& html) {
    QString out;
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html.at(i);
        if (c == u'<') {
            const qsizetype end = html.indexOf(u'>', i);
            if (end < 0) break;
            i = end;
            continue;
        }
        if (c == u'&') {
            const qsizetype end = html.indexOf(u';', i);
            if (end > i) {
                const QString name = html.mid(i + 1, end - i - 1);
                QString value;
                if (name == QLatin1String("amp")) value = QStringLiteral("&");
                else if (name == QLatin1String("lt")) value = QStringLiteral("<");
                else if (name == QLatin1String("gt")) value = QStringLiteral(">");
                else if (name == QLatin1String("quot")) value = QStringLiteral("\"");
                else if (name == QLatin1String("apos")) value = QStringLiteral("'");
                else if (name.startsWith(u'#')) {
                    bool ok = false;
                    const uint code = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive)
                                          ? name.mid(2).toUInt(&ok, 16)
                                          : name.mid(1).toUInt(&ok, 10);
                    if (ok) value = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
                }
                if (!value.isNull()) {
                    out += value;
                    i = end;
                    continue;
                }
            }
        }
        if (c.isSpace() || c == QChar(0x2060)) continue;
        out += c;
    }
    return out;
}

int fuzzWebText(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    QString words;
    for (size_t i = 2; i < size; ++i)
        if (((data[i] >= 0x20 && data[i] < 0x7f) || data[i] == '\n') && data[i] != '$') words += QChar(data[i]);
    const qsizetype cut = words.isEmpty() ? 0 : data[1] % (words.size() + 1);
    const QString runs = webTextHtmlEscaped(words.left(cut)) + QLatin1String("</span><span>") + webTextHtmlEscaped(words.mid(cut));
    static const char* const frames[][2] = {
        {"<p><span>", "</span></p>"},
        {"<h2><span>", "</span></h2>"},
        {"<ul><li><span>", "</span></li></ul>"},
        {"<ol><li><span>", "</span></li></ol>"},
        {"<table><tr><td><span>", "</span></td><td>§</td></tr><tr><td>§</td><td>§</td></tr></table>"},
        {"<blockquote><p><span>", "</span></p></blockquote>"},
        {"<p><a href=\"https://example.org/\"><span>", "</span></a></p>"},
        {"<p>§</p><p><span>", "</span></p>"},
    };
    const auto& frame = frames[data[0] % 8];
    const QString html = QLatin1String("<html><body>") + QString::fromUtf8(frame[0]) + runs + QString::fromUtf8(frame[1]) +
                         QLatin1String("</body></html>");
    const QByteArray utf8 = html.toUtf8();
    const QString markdown = QString::fromStdString(
        textifier::Textifier::convert_page(std::string_view(utf8.constData(), size_t(utf8.size())), "https://example.org/a/"))
        // As the web import writes it: its line-break marks as two spaces (it escapes dollar
        // signs itself, so the words hold none).
        .replace(QLatin1String("__BR__"), QLatin1String("  "));
    const unsigned long extensions = mmd::EXT_SNIPPET | mmd::EXT_NOTES | mmd::EXT_NO_LABELS |
                                     ((data[0] & 8) ? (unsigned long)mmd::EXT_NO_METADATA : 0UL);
    const QString page = QString::fromUtf8(mmd::markdown_to_string(markdown.toUtf8(), extensions, mmd::HTML_FORMAT));
    QString expected;
    for (const QChar c : words)
        if (!c.isSpace()) expected += c;
    // The frame's own text (a character the words cannot hold) is on the page too.
    QString shown = webTextShownCharacters(page);
    shown.remove(QChar(0xa7));
    fuzz::show("markdown", markdown);
    fuzz::show("page", page);
    if (shown != expected) {
        std::fprintf(stderr, "words:    %s\nmarkdown: %s\npage:     %s\n", qPrintable(words), qPrintable(markdown),
                     qPrintable(page));
        std::abort();
    }
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(webtext, fuzzWebText)
