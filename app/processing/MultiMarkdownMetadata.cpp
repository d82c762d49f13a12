#include "app/processing/MultiMarkdownMetadata.h"

#include <QSet>

namespace mmd {
namespace {

// A key line: at most one space, then a key that starts with a non-space character and holds
// no colon, then a colon followed by white space or the end of the line. The colon rule keeps
// addresses ("http://...") and times out of the header.
bool splitKeyLine(QStringView line, QString* key, QString* value) {
    qsizetype i = 0;
    if (i < line.size() && line.at(i) == u' ') ++i;
    if (i >= line.size() || line.at(i).isSpace() || line.at(i) == u':') return false;
    const qsizetype colon = line.indexOf(u':', i);
    if (colon < 0) return false;
    if (colon + 1 < line.size() && !line.at(colon + 1).isSpace()) return false;
    const QString k = normalizedKey(line.mid(i, colon - i).toString());
    if (k.isEmpty()) return false;
    *key = k;
    *value = line.mid(colon + 1).trimmed().toString();
    return true;
}

bool startsWithKeyCharacter(QStringView line) {
    const qsizetype i = line.startsWith(u' ') ? 1 : 0;
    return i < line.size() && line.at(i).isLetterOrNumber();
}

bool isBlank(QStringView line) {
    return line.trimmed().isEmpty();
}

}  // namespace

QString normalizedKey(const QString& key) {
    QString out;
    out.reserve(key.size());
    for (QChar c : key)
        if (!c.isSpace()) out.append(c);
    return out.toLower();
}

QList<std::pair<QString, QString>> metadataEntries(const QString& source) {
    QList<std::pair<QString, QString>> entries;
    QSet<QString> seen;
    qsizetype current = -1;  // entry that continuation lines extend; -1 for a repeated key
    bool first = true;
    qsizetype pos = 0;
    const qsizetype n = source.size();
    while (pos <= n) {
        qsizetype end = pos;
        while (end < n && source.at(end) != u'\n' && source.at(end) != u'\r') ++end;
        QStringView line = QStringView(source).mid(pos, end - pos);
        if (isBlank(line)) break;
        QString key, value;
        // The first key must begin with a letter or digit, so that a first line such as
        // "# Chapter 1: Beginnings" stays a heading instead of vanishing as metadata.
        if (first && !startsWithKeyCharacter(line)) return {};
        if (splitKeyLine(line, &key, &value)) {
            if (seen.contains(key)) {
                current = -1;
            } else {
                seen.insert(key);
                entries.append({key, value});
                current = entries.size() - 1;
            }
        } else if (first) {
            return {};
        } else if (current >= 0) {
            QString& v = entries[current].second;
            const QString more = line.trimmed().toString();
            v = v.isEmpty() ? more : v + u'\n' + more;
        }
        first = false;
        if (end >= n) break;
        pos = end + 1;
        if (source.at(end) == u'\r' && pos < n && source.at(pos) == u'\n') ++pos;
    }
    return entries;
}

bool has_metadata(const QByteArray& source, unsigned long extensions) {
    Q_UNUSED(extensions);
    return !metadataEntries(QString::fromUtf8(source)).isEmpty();
}

QByteArray extract_metadata_keys(const QByteArray& source, unsigned long extensions) {
    Q_UNUSED(extensions);
    QByteArray keys;
    for (const auto& [key, value] : metadataEntries(QString::fromUtf8(source))) {
        if (!keys.isEmpty()) keys.append('\n');
        keys.append(key.toUtf8());
    }
    return keys;
}

std::optional<QByteArray> extract_metadata_value(const QByteArray& source, unsigned long extensions,
                                                 const QByteArray& key) {
    Q_UNUSED(extensions);
    const QString wanted = normalizedKey(QString::fromUtf8(key));
    if (wanted.isEmpty()) return std::nullopt;
    for (const auto& [k, value] : metadataEntries(QString::fromUtf8(source)))
        if (k == wanted) return value.toUtf8();
    return std::nullopt;
}

}  // namespace mmd
