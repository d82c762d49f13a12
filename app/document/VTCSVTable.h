#pragma once
// Delimited text (comma, tab, semicolon, colon or space separated) read into headers, rows
// and columns. Line-based: a quoted cell may hold the separator and line breaks.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

class VTCSVTable {
  public:
    using Row = QMap<QString, QString>;

    // Folds quoted line breaks into "<br>", detects the separator and parses.
    explicit VTCSVTable(const QString& text);
    VTCSVTable(const QString& text, const QString& columnSeparator);
    // Reads a UTF-8 file (no folding); a file that cannot be read as UTF-8 gives an empty table.
    static VTCSVTable initWithContentsOfURL(const QUrl& url,
                                            const QString& columnSeparator = QStringLiteral(","));

    const QStringList& headers() const { return m_headers; }
    const QList<Row>& rows() const { return m_rows; }
    const QMap<QString, QStringList>& columns() const { return m_columns; }
    const QString& columnSeperator() const { return m_columnSeperator; }

    void parseHeadersFromLines(const QStringList& lines);
    void parseRowsFromLines(const QStringList& lines);
    void parseColumnsFromLines(const QStringList& lines);

    // The rows whose cell under the header equals the value exactly.
    QList<Row> rowsOfValue(const QString& value, const QString& forHeader) const;

    // The separators tried, in their order of preference.
    static const QStringList& separatorCandidates();
    // The separator the text's first lines agree on (comma when none does).
    static QString detectSeparator(const QString& foldedText);
    // Quoted sections with their line breaks as "<br>" and inner quotes as "”".
    static QString foldQuotedSections(const QString& text);

    // Files larger than this are not read.
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

  private:
    VTCSVTable() = default;
    void parse(const QString& text);

    QStringList m_headers;
    QList<Row> m_rows;
    QMap<QString, QStringList> m_columns;
    QString m_columnSeperator = QStringLiteral(",");
};
