/*
 * Turns text into a header list, one map of header to cell per line, and one value list per
 * header. The header, row and column steps must run in that order, since each reads the members
 * the earlier ones filled. Only the one-argument constructor folds quoted line breaks and detects
 * the separator first. The file reader bypasses parse() and splits the raw lines itself, so there
 * a line feed inside quotes ends the row.
 */
#include "app/document/VTCSVTable.h"

#include <QFile>

#include "app/document/VTNonStringHandling.h"
#include "app/document/VTPathUtilities.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

namespace {

constexpr qsizetype kMaxSampleLines = 39;

// Spaces and tabs do not count here. Trimming with this test keeps a tab at the end of
// tab-separated text, where it marks an empty last cell.
bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isSpaceOrLineBreak(QChar c) {
    return isLineBreak(c) || c.isSpace();
}

template <class Pred>
QString trimmed(const QString& text, Pred pred) {
    qsizetype start = 0, end = text.size();
    while (start < end && pred(text.at(start))) ++start;
    while (end > start && pred(text.at(end - 1))) --end;
    return text.mid(start, end - start);
}

const platform::Regex& quotedRun() {
    static const platform::Regex regex(QStringLiteral("\".+?\""), platform::RegexDotAll);
    return regex;
}

const platform::Regex& lineFeedRun() {
    static const platform::Regex regex(QStringLiteral("\n+"));
    return regex;
}

}  // namespace

const QStringList& VTCSVTable::separatorCandidates() {
    static const QStringList kCandidates = {QStringLiteral(","), QStringLiteral("\t"),
                                            QStringLiteral(";"), QStringLiteral(":"),
                                            QStringLiteral(" ")};
    return kCandidates;
}

QString VTCSVTable::foldQuotedSections(const QString& text) {
    static const platform::Regex quoteRun(QStringLiteral("\"+"));
    // A run of line feeds gives a single break mark, so two line feeds in a row leave one.
    // Trimming the quotes also takes off the enclosing pair, which is why it is put back at the
    // end.
    return quotedRun().replaceAll(text, [&](const platform::RegexMatch& m) {
        QString section = lineFeedRun().replaceAll(
            m.captured(text), [](const platform::RegexMatch&) { return QStringLiteral("<br>"); });
        section = trimmed(section, [](QChar c) { return c == QLatin1Char('"'); });
        section = quoteRun.replaceAll(
            section, [](const platform::RegexMatch&) { return QStringLiteral("\u201D"); });
        return QLatin1Char('"') + section + QLatin1Char('"');
    });
}

QString VTCSVTable::detectSeparator(const QString& foldedText) {
    const QStringList lines = trimmed(foldedText, isSpaceOrLineBreak).split(QLatin1Char('\n'));
    // Up to 40 lines, the sample is all but the last: 3 lines give 2, 40 give 39. Above that it is
    // the first 39. A single line leaves no sample, and the answer is a comma.
    const QStringList sample = lines.size() > kMaxSampleLines + 1 ? lines.mid(0, kMaxSampleLines)
                                                                  : lines.mid(0, lines.size() - 1);
    if (sample.isEmpty()) return QStringLiteral(",");
    QString best = QStringLiteral(",");
    qsizetype bestScore = -1;
    for (const QString& candidate : separatorCandidates()) {
        qsizetype score = -1;
        bool consistent = true;
        for (const QString& line : sample) {
            const qsizetype cells =
                VTNonStringHandling::columnsSeparatedByString(line, candidate).size();
            if (score < 0) {
                score = cells;
            } else if (cells != score) {
                consistent = false;
                break;
            }
        }
        // The strict comparison keeps the earlier candidate on a tie: if comma and semicolon both
        // give 2 cells in each line, comma stays.
        if (consistent && score > bestScore) {
            best = candidate;
            bestScore = score;
        }
    }
    return best;
}

VTCSVTable::VTCSVTable(const QString& text) {
    const QString folded = foldQuotedSections(text);
    m_columnSeperator = detectSeparator(folded);
    parse(folded);
}

VTCSVTable::VTCSVTable(const QString& text, const QString& columnSeparator) {
    m_columnSeperator = columnSeparator;
    parse(text);
}

VTCSVTable VTCSVTable::initWithContentsOfURL(const QUrl& url, const QString& columnSeparator) {
    VTCSVTable table;
    table.m_columnSeperator = columnSeparator;
    QFile file(url.isLocalFile() ? url.toLocalFile() : url.toString());
    if (!file.open(QIODevice::ReadOnly)) return table;
    // Checked before readAll(), which would load the whole file into memory. A file of exactly the
    // limit is still read.
    if (file.size() > kMaxFileSize) {
        DDLogWarn(QStringLiteral("CSV file %1 is too large to read (%2 bytes)")
                      .arg(file.fileName())
                      .arg(file.size()));
        return table;
    }
    const auto text = VTPath::decodeUtf8Strict(file.readAll());
    if (!text) return table;
    const QStringList lines = trimmed(*text, isLineBreak).split(QLatin1Char('\n'));
    table.parseHeadersFromLines(lines);
    table.parseRowsFromLines(lines);
    table.parseColumnsFromLines(lines);
    return table;
}

void VTCSVTable::parse(const QString& text) {
    QString body = trimmed(text, isLineBreak);
    body = quotedRun().replaceAll(body, [&](const platform::RegexMatch& m) {
        return lineFeedRun().replaceAll(
            m.captured(body), [](const platform::RegexMatch&) { return QStringLiteral(" "); });
    });
    const QStringList lines = body.split(QLatin1Char('\n'));
    parseHeadersFromLines(lines);
    parseRowsFromLines(lines);
    parseColumnsFromLines(lines);
}

void VTCSVTable::parseHeadersFromLines(const QStringList& lines) {
    m_headers.clear();
    if (lines.isEmpty()) return;
    m_headers = VTNonStringHandling::columnsSeparatedByString(lines.first(), m_columnSeperator);
}

void VTCSVTable::parseRowsFromLines(const QStringList& lines) {
    m_rows.clear();
    if (lines.isEmpty()) return;
    const QString& headerLine = lines.first();
    for (const QString& line : lines) {
        // Compares text, not position, so a later line equal to the header is dropped too. A blank
        // line below a non-blank header still becomes a row.
        if (line == headerLine) continue;
        const QStringList cells =
            VTNonStringHandling::columnsSeparatedByString(line, m_columnSeperator);
        Row row;
        // Every header gets an entry. With 3 headers, a line of 2 cells gets an empty third value,
        // and a fourth cell is ignored. If a header occurs twice, insert() replaces, so the later
        // cell wins.
        for (qsizetype i = 0; i < m_headers.size(); ++i)
            row.insert(m_headers.at(i), i < cells.size() ? cells.at(i) : QString());
        m_rows << row;
    }
}

void VTCSVTable::parseColumnsFromLines(const QStringList& /*lines*/) {
    m_columns.clear();
    for (const QString& header : m_headers) {
        QStringList values;
        for (const Row& row : m_rows) values << row.value(header);
        m_columns.insert(header, values);
    }
}

QList<VTCSVTable::Row> VTCSVTable::rowsOfValue(const QString& value,
                                               const QString& forHeader) const {
    QList<Row> found;
    // value() answers an empty string for an unknown header, so without contains() a search for an
    // empty value would return every row.
    for (const Row& row : m_rows)
        if (row.contains(forHeader) && row.value(forHeader) == value) found << row;
    return found;
}
