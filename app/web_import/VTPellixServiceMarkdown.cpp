// Finishing the converted Markdown: tables, footnote links, encyclopedia tables, dollar signs
// and the title heading.
#include "app/web_import/VTPellixService.h"
#include "platform/core/Regex.h"

using platform::Regex;

namespace {

// Trims spaces and tabs (the other space separators too), never line breaks.
QString trimSpaces(const QString& s) {
    // Both ends move inwards and stop where they meet, so an empty string or one of spaces alone
    // gives an empty string.
    qsizetype b = 0, e = s.size();
    auto space = [](QChar c) { return c != u'\n' && c != u'\r' && c.isSpace(); };
    while (b < e && space(s[b])) ++b;
    while (e > b && space(s[e - 1])) --e;
    return s.mid(b, e - b);
}

// Recognises a line such as "| --- | :-: |". A cell needs no dash, so a line of cells holding
// nothing but spaces matches too.
const Regex& tableSeparatorPattern() {
    static const Regex pattern(QStringLiteral("^\\|\\s*[:\\- ]+\\|(?:\\s*[:\\- ]+\\|)*\\s*$"),
                               platform::RegexMultiline);
    return pattern;
}

}  // namespace

// Lines that start with a pipe are gathered into blocks and rewritten by normalizeTableBlock;
// other lines pass through unchanged. The inner loop repeats the outer test, so it takes at least
// one line and the index always moves on.
QString VTPellixService::normalizeMarkdownTables(const QString& markdown) {
    const QStringList lines = markdown.split(u'\n');
    QStringList out;
    for (qsizetype i = 0; i < lines.size();) {
        if (!trimSpaces(lines[i]).startsWith(u'|')) {
            out << lines[i++];
            continue;
        }
        QStringList block;
        while (i < lines.size() && trimSpaces(lines[i]).startsWith(u'|')) block << lines[i++];
        out << normalizeTableBlock(block);
    }
    return out.join(u'\n');
}

// Rewrites a block as header, separator and body with one common width. Separator lines are
// dropped from the rows and a plain one is written anew, so alignment colons do not survive.
QStringList VTPellixService::normalizeTableBlock(const QStringList& lines) {
    QList<QStringList> rows;
    qsizetype separatorIndex = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (tableSeparatorPattern().matchesEntirely(lines[i])) {
            // The first separator's place decides whether the block has a header, so later ones
            // must not overwrite it.
            if (separatorIndex < 0) separatorIndex = i;
            continue;
        }
        const QStringList cells = tableCells(lines[i]);
        if (!cells.isEmpty()) rows << cells;
    }
    // A block without a single readable row, such as a lone separator, is handed back as it came.
    if (rows.isEmpty()) return lines;
    qsizetype width = 0;
    // The widest row sets the number of columns and shorter rows are filled with empty cells: rows
    // of 2 and 3 cells both end up with 3.
    for (const QStringList& row : rows) width = std::max(width, row.size());
    auto padded = [width](QStringList row) {
        while (row.size() < width) row << QString();
        return row;
    };
    QStringList header;
    QList<QStringList> body;
    // A header is accepted just when exactly one line stands before the separator. In "| a | b |",
    // "| --- | --- |", "| 1 |" the first line becomes the header and the last is written "| 1 ||".
    if (separatorIndex == 1) {
        header = padded(rows.first());
        body = rows.mid(1);
    } else {
        // Without a header in that place every row is body, and an empty header goes above them
        // because a Markdown table needs one. For two columns that line is "|||", the form
        // repairEncyclopediaTables looks for.
        header = padded({});
        body = rows;
    }
    QStringList result;
    result << tableRowLine(header);
    QString separator = QStringLiteral("|");
    for (qsizetype c = 0; c < width; ++c) separator += QStringLiteral(" --- |");
    result << separator;
    for (const QStringList& row : body) result << tableRowLine(padded(row));
    return result;
}

// Splits "| a | b |" into "a" and "b". A line without a pipe at both ends, or a lone pipe, gives
// an empty list, which the caller takes as no row.
QStringList VTPellixService::tableCells(const QString& line) {
    const QString t = trimSpaces(line);
    if (!(t.startsWith(u'|') && t.endsWith(u'|') && t.size() > 1)) return {};
    // A pipe after a backslash is a cell's text, not its end.
    const QString inner = t.mid(1, t.size() - 2);
    QStringList cells;
    QString cell;
    bool escaped = false;
    for (const QChar c : inner) {
        if (c == u'|' && !escaped) {
            cells << trimSpaces(cell);
            cell.clear();
            continue;
        }
        // A backslash after a backslash is itself escaped, so the pipe following such a pair does
        // end the cell. Backslashes stay in the text, which keeps the rewritten row escaped too.
        escaped = c == u'\\' && !escaped;
        cell += c;
    }
    // The closing pipe was cut off above, so the last cell has no pipe to end it and is added
    // here.
    cells << trimSpaces(cell);
    return cells;
}

// An empty cell is written as a bare pipe, so two empty cells give "|||" and not padded blanks.
QString VTPellixService::tableRowLine(const QStringList& cells) {
    QString line = QStringLiteral("|");
    for (const QString& cell : cells) line += cell.isEmpty() ? QStringLiteral("|") : u' ' + cell + QStringLiteral(" |");
    return line;
}

QString VTPellixService::restoreFootnoteLinks(const QString& markdown) {
    // Markers come back whatever the letter case of their target; links that carry another
    // page's address before their footnote fragment keep it (absolutizing has already made
    // this page's own footnote links in-page).
    static const Regex markers(QStringLiteral("@@VANTRY_FN:([^:@]+):(#[fF][nN][^@]+)@@"));
    static const Regex numbered(QStringLiteral("\\[(\\d+)\\]\\((#fn(?:ref)?[^\\s)]+)\\)"));
    static const Regex definitions(QStringLiteral("(?m)^(\\[\\d+\\]:\\s*)(#fn(?:ref)?[^\\s]*)\\s*$"));
    static const Regex targets(QStringLiteral("\\]\\((#fn(?:ref)?[^\\s)]+)\\)"));
    static const Regex bare(QStringLiteral("\\((#fn(?:ref)?[^\\s)]+)\\)"));
    // Turns "@@VANTRY_FN:1:#fn1@@", as written by protectFootnoteLinks, into a superscript link.
    // The pattern and that function's output must change together. The address ends up in an
    // attribute and not in round brackets, so the steps below leave it alone.
    QString text = markers.replaceAll(markdown, QStringLiteral("<sup><a href=\"$2\">$1</a></sup>"));
    // Has to run before the bare pattern, which would strip the "(#fn1)" from "[1](#fn1)" and
    // leave no link to restore.
    text = numbered.replaceAll(text, QStringLiteral("<sup><a href=\"$2\">$1</a></sup>"));
    // Reference lines such as "[1]: #fn1" are removed, as the restored links carry their address
    // themselves.
    text = definitions.replaceAll(text, QString());
    text = targets.replaceAll(text, QString());
    text = bare.replaceAll(text, QString());
    return text;
}

// Gives the two cells of an empty "|||" header some blank space, then removes a one-column
// separator that is followed by a line holding just a pipe.
QString VTPellixService::repairEncyclopediaTables(const QString& markdown) {
    static const Regex emptyHeader(QStringLiteral("(?m)^\\|\\|\\|\\s*$"));
    static const Regex lonelySeparator(QStringLiteral("(?m)^\\|\\s*-{3,}\\s*\\|\\n\\|\\s*$\\n?"));
    QString text = emptyHeader.replaceAll(markdown, QStringLiteral("|  |  |"));
    return lonelySeparator.replaceAll(text, QString());
}

// Fenced code and HTML blocks pass through verbatim, and the lines between them go to
// escapeDollarSignsInText. Pieces are joined by the line break they were split at, so the lines
// and their order stay the same.
QString VTPellixService::escapeDollarSigns(const QString& markdown) {
    static const Regex htmlOpen(QStringLiteral("(?i)^<(ol|div|section|ul|table|blockquote)\\b"));
    static const Regex htmlClose(QStringLiteral("(?i)^</(ol|div|section|ul|table|blockquote)\\s*>"));
    const QStringList lines = markdown.split(u'\n');
    QStringList pieces;
    QStringList paragraph;
    // Gathered lines are escaped together, because a tag may run over a line break and must be
    // seen whole. It has to run before each verbatim block and once at the end, or text would land
    // after the block it precedes or be lost.
    auto flush = [&] {
        if (paragraph.isEmpty()) return;
        pieces << escapeDollarSignsInText(paragraph.join(u'\n'));
        paragraph.clear();
    };
    for (qsizetype i = 0; i < lines.size();) {
        const QString t = trimSpaces(lines[i]);
        if (t.startsWith(QStringLiteral("```")) || t.startsWith(QStringLiteral("~~~"))) {
            flush();
            // A fence is closed by a line starting with the same three characters, so tildes
            // inside a backtick block do not end it. An unclosed block runs to the end of the
            // text.
            const QString fence = t.left(3);
            QStringList block{lines[i++]};
            while (i < lines.size()) {
                block << lines[i];
                if (trimSpaces(lines[i++]).startsWith(fence)) break;
            }
            pieces << block.join(u'\n');
            continue;
        }
        if (htmlOpen.hasMatch(t)) {
            flush();
            QStringList block{lines[i++]};
            while (i < lines.size()) {
                block << lines[i];
                if (htmlClose.hasMatch(trimSpaces(lines[i++]))) break;
            }
            pieces << block.join(u'\n');
            continue;
        }
        paragraph << lines[i++];
    }
    flush();
    return pieces.join(u'\n');
}

// Puts a backslash before each dollar sign outside a tag: "$5" becomes "\$5".
QString VTPellixService::escapeDollarSignsInText(const QString& text) {
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Whatever stands between angle brackets is copied untouched, so an attribute keeps its
        // dollar signs. An opening bracket with no closing one after it is ordinary text.
        if (c == u'<') {
            const qsizetype close = text.indexOf(u'>', i + 1);
            if (close >= 0) {
                out += QStringView(text).mid(i, close - i + 1);
                i = close;
                continue;
            }
        }
        // A sign that already follows a backslash is left alone, so a second pass changes nothing.
        if (c == u'$' && (i == 0 || text[i - 1] != u'\\')) out += u'\\';
        out += c;
    }
    return out;
}

// Makes headings comparable whatever their letter case and spacing: "  My   Title " and "my title"
// come out equal.
QString VTPellixService::normalizedHeadingText(const QString& text) {
    static const Regex spaces(QStringLiteral("\\s+"));
    return spaces.replaceAll(text.trimmed(), QStringLiteral(" ")).toLower();
}

// Finds the title as a first-level heading in either form, one hash before it or a line of equals
// signs under it. Deeper headings do not count, and neither does an empty title.
bool VTPellixService::markdownHasTitleHeading(const QString& markdown, const QString& title) {
    const QString t = normalizedHeadingText(title);
    if (t.isEmpty()) return false;
    static const Regex atx(QStringLiteral("^\\s{0,3}#\\s+(.+?)\\s*(?:#+\\s*)?$"));
    static const Regex underline(QStringLiteral("^=+\\s*$"));
    // The two-character line break stands first so that it counts once; split in two, it would put
    // an empty line between a heading and its underline.
    static const Regex newline(QStringLiteral("\\r\\n|[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    const QStringList lines = newline.split(markdown);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (auto m = atx.firstMatch(lines[i]); m && m->start() == 0 && m->end() == lines[i].size()) {
            if (normalizedHeadingText(m->captured(lines[i], 1)) == t) return true;
        }
        // The line must hold text of its own, and the last line has no successor to underline it.
        if (i + 1 < lines.size() && !lines[i].trimmed().isEmpty() &&
            underline.matchesEntirely(trimSpaces(lines[i + 1])) && normalizedHeadingText(lines[i]) == t)
            return true;
    }
    return false;
}

// Each character is looked at once, so added backslashes are not escaped again: "C# [beta]"
// becomes "C\# \[beta\]". The title must come in unescaped, since a backslash already there is
// doubled.
QString VTPellixService::escapeMarkdownTitle(const QString& title) {
    static const QString special = QStringLiteral("\\*_[]()#!`$");
    QString out;
    out.reserve(title.size() + 8);
    for (const QChar c : title) {
        if (special.contains(c)) out += u'\\';
        out += c;
    }
    return out;
}
