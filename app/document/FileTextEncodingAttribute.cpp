/*
 * Reads and writes a file's text encoding as an extended attribute that holds a name and a number
 * joined by a semicolon. Writing looks the encoding up in kEncodings and stores both fields;
 * reading tries the number first and turns to the name only when the number field is missing or
 * shorter than two characters. Both directions rely on that table, so an encoding absent from it
 * can be neither stored nor recognised. Zero stands for "no known encoding" throughout.
 */
#include "app/document/FileTextEncodingAttribute.h"

#include <QFile>
#include <QStringList>

#include <cerrno>

#include "app/document/VTPathUtilities.h"
#include "platform/core/ExtendedAttributes.h"
#include "platform/core/Log.h"

namespace FileTextEncodingAttribute {
namespace {

struct EncodingEntry {
    StringEncoding encoding;
    quint32 cfEncoding;
    const char* ianaName;  // nullptr: the encoding has no IANA name
};

// The encodings with their Core Foundation numbers and IANA character-set names.
constexpr EncodingEntry kEncodings[] = {
    {kASCIIStringEncoding, 0x0600, "us-ascii"},
    {kNEXTSTEPStringEncoding, 0x0B01, "x-nextstep"},
    {kJapaneseEUCStringEncoding, 0x0920, "euc-jp"},
    {kUTF8StringEncoding, 0x08000100, "utf-8"},
    {kISOLatin1StringEncoding, 0x0201, "iso-8859-1"},
    {kSymbolStringEncoding, 0x21, "x-mac-symbol"},
    {kNonLossyASCIIStringEncoding, 0x0BFF, nullptr},
    {kShiftJISStringEncoding, 0x0421, "cp932"},
    {kISOLatin2StringEncoding, 0x0202, "iso-8859-2"},
    {kUnicodeStringEncoding, 0x0100, "utf-16"},
    {kWindowsCP1251StringEncoding, 0x0502, "windows-1251"},
    {kWindowsCP1252StringEncoding, 0x0500, "windows-1252"},
    {kWindowsCP1253StringEncoding, 0x0503, "windows-1253"},
    {kWindowsCP1254StringEncoding, 0x0504, "windows-1254"},
    {kWindowsCP1250StringEncoding, 0x0501, "windows-1250"},
    {kISO2022JPStringEncoding, 0x0820, "iso-2022-jp"},
    {kMacOSRomanStringEncoding, 0x0000, "macintosh"},
    {kUTF16BigEndianStringEncoding, 0x10000100, "utf-16be"},
    {kUTF16LittleEndianStringEncoding, 0x14000100, "utf-16le"},
    {kUTF32StringEncoding, 0x0c000100, "utf-32"},
    {kUTF32BigEndianStringEncoding, 0x18000100, "utf-32be"},
    {kUTF32LittleEndianStringEncoding, 0x1c000100, "utf-32le"},
};

// Other common spellings of the names above.
struct Alias {
    const char* name;
    StringEncoding encoding;
};
constexpr Alias kAliases[] = {
    {"utf8", kUTF8StringEncoding},
    {"ascii", kASCIIStringEncoding},
    {"latin1", kISOLatin1StringEncoding},
    {"shift_jis", kShiftJISStringEncoding},
    {"x-mac-roman", kMacOSRomanStringEncoding},
    {"mac", kMacOSRomanStringEncoding},
};

const EncodingEntry* entryForEncoding(StringEncoding encoding) {
    for (const auto& e : kEncodings)
        if (e.encoding == encoding) return &e;
    return nullptr;
}

StringEncoding encodingForCF(quint32 cf) {
    for (const auto& e : kEncodings)
        if (e.cfEncoding == cf) return e.encoding;
    return 0;
}

// The name is trimmed and lower-cased before it is compared, so a spelling in either table has to
// be lower case to be found.
StringEncoding encodingForIANAName(const QString& name) {
    const QString lower = name.trimmed().toLower();
    for (const auto& e : kEncodings)
        if (e.ianaName && lower == QLatin1String(e.ianaName)) return e.encoding;
    for (const auto& a : kAliases)
        if (lower == QLatin1String(a.name)) return a.encoding;
    return 0;
}

// A value of this many bytes or more is treated as if it were absent, without a log entry.
constexpr qsizetype kMaxValueSize = 128;

}  // namespace

bool setTextEncodingAttribute(StringEncoding encoding, const QString& path) {
    if (path.isEmpty()) return false;
    const EncodingEntry* entry = entryForEncoding(encoding);
    if (!entry) {
        DDLogError(QStringLiteral("encoding %1 is invalid!").arg(encoding));
        return false;
    }
    // UTF-8 gives "utf-8;134217984". An encoding without a name still gets the semicolon, as in
    // ";3071" for 0x0BFF, so that the number stays in the second field.
    const QByteArray value = QByteArray(entry->ianaName ? entry->ianaName : "") + ';' +
                             QByteArray::number(entry->cfEncoding);
    // Cleared first so that the number logged below is not left over from an earlier call.
    errno = 0;
    if (!platform::xattr::set(path, QLatin1String(kTextEncodingAttributeName), value)) {
        DDLogError(QStringLiteral("Couldn't set text encoding attribute of %1 to '%2': %3")
                       .arg(path, QString::fromUtf8(value))
                       .arg(errno));
        return false;
    }
    return true;
}

StringEncoding textEncodingAttributeOfPath(const QString& path) {
    if (path.isEmpty()) return 0;
    errno = 0;
    const auto value = platform::xattr::get(path, QLatin1String(kTextEncodingAttributeName));
    // Saved at once, because later calls may change errno.
    const int err = errno;
    if (!value) {
        // ENODATA means that the file simply has no such attribute, which is normal and not
        // logged.
        if (err != ENODATA) {
            DDLogError(QStringLiteral("Couldn't get text encoding attribute of %1: %2")
                           .arg(path)
                           .arg(err));
        }
        return 0;
    }
    if (value->size() >= kMaxValueSize) return 0;
    const auto text = VTPath::decodeUtf8Strict(*value);
    if (!text) {
        DDLogError(QStringLiteral("Couldn't make attribute data from %1 into a string").arg(path));
        return 0;
    }
    const QStringList parts = text->split(QLatin1Char(';'));
    // Mac OS Roman has the number 0 and is written as "macintosh;0". That one-character field
    // fails the length test, so the encoding is found by its name further down.
    if (parts.size() >= 2 && parts.at(1).size() >= 2) {
        bool ok = false;
        const quint32 cf = parts.at(1).trimmed().toUInt(&ok);
        // Once the number field is taken its result is final: "utf-8;99" gives 0 although the name
        // is known.
        return ok ? encodingForCF(cf) : 0;
    }
    if (!parts.isEmpty() && parts.at(0).size() >= 2) {
        const StringEncoding encoding = encodingForIANAName(parts.at(0));
        if (!encoding) DDLogError(QStringLiteral("Couldn't convert IANA charset"));
        return encoding;
    }
    return 0;
}

}  // namespace FileTextEncodingAttribute
