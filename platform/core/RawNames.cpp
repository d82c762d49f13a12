/*
 * Tells whether a file name's raw bytes are well-formed UTF-8 and, if not, builds a message that
 * shows them. One entry point takes the bytes themselves. The other starts from already decoded
 * text, so it rereads the folder for the raw names and passes candidates to the first.
 */
#include "platform/core/RawNames.h"

#include <QFile>
#include <QFileInfo>

#include <dirent.h>

namespace platform {
namespace {

// The length of the UTF-8 sequence at `i` (1-4), or 0 when the bytes there are not one.
int utf8SequenceAt(const QByteArray& bytes, qsizetype i) {
    // Reading past the end yields 0, which is no continuation byte, so a sequence cut off by the
    // end counts as invalid.
    const auto byte = [&](qsizetype at) { return at < bytes.size() ? uchar(bytes[at]) : 0u; };
    const uchar lead = byte(i);
    const auto cont = [&](qsizetype at) { return (byte(at) & 0xC0) == 0x80; };
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return cont(i + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const uchar second = byte(i + 1);
        // Refuses overlong forms after E0 and the surrogates U+D800 to U+DFFF after ED.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)) return 0;
        return cont(i + 1) && cont(i + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const uchar second = byte(i + 1);
        // Refuses overlong forms after F0 and values above U+10FFFF after F4.
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) return 0;
        return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    return 0;
}

}  // namespace

QString unkeptNameReason(const QByteArray& rawName) {
    // The name as the user can tell it: whole characters as they are, each stray byte as \xNN.
    QString shown;
    bool whole = true;
    for (qsizetype i = 0; i < rawName.size();) {
        const int length = utf8SequenceAt(rawName, i);
        if (length == 0) {
            whole = false;
            shown += QStringLiteral("\\x") + QString::number(uchar(rawName[i]), 16).toUpper().rightJustified(2, u'0');
            // Steps one byte only, so valid characters after a stray byte survive: 61 E9 62 shows
            // as a\xE9b.
            ++i;
            continue;
        }
        shown += QString::fromUtf8(rawName.mid(i, length));
        i += length;
    }
    if (whole) return QString();
    return QStringLiteral("the name \u201c%1\u201d is not valid UTF-8, and Vantry cannot open or write a file under "
                          "it; rename the file to open it")
        .arg(shown);
}

QString lossyPathReason(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!name.contains(QChar(QChar::ReplacementCharacter))) return QString();
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return QString();
    QString reason;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (QString::fromUtf8(raw) != name) continue;
        reason = unkeptNameReason(folder + '/' + raw);
        // A valid name that really contains U+FFFD gives an empty reason, so the search goes on to
        // other entries that decode alike.
        if (!reason.isEmpty()) break;
    }
    ::closedir(dir);
    return reason;
}

}  // namespace platform
