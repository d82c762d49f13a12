/*
 * Turns RTF bytes into an HTML page and a plain text in a single forward pass. The scanning loop
 * in run() pushes a copied State at each opening brace, pops it at the closing one, and hands
 * control words, symbols and bytes to their handlers. Decoded text meets in appendText, which
 * routes it by the destination of the innermost group. Paragraph markup collects in m_paragraph
 * until a paragraph, cell or row end moves it to the body, a list item or a buffered table.
 * Undecoded bytes must be flushed before the font, group or destination changes, because decoding
 * depends on the current font.
 */
#include "platform/core/RTFReader.h"

#include "platform/core/BoundedRead.h"
#include "platform/core/HexDigits.h"
#include "platform/core/PackageFiles.h"

#include <unicode/ucnv.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMap>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <memory>
#include <vector>

namespace platform {

namespace {

// Where appendText sends the text of a group. Nested groups inherit it through the copied State,
// so the children of a skipped group stay skipped unless one of their words picks another
// destination.
enum class Dest { Text, Skip, FontTable, FieldInst, Pict, ListText, NeXTGraphic };

// The equality operator lets syncFormat compare the wanted format with the tags now open and write
// nothing when they agree.
struct CharFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int vertical = 0;  // 1 superscript, -1 subscript
    bool operator==(const CharFormat&) const = default;
};

// The settings that end with a group: openGroup copies the top entry and popState discards the
// copy, which brings the outer values back without any undo step.
struct State {
    CharFormat format;
    int fontSize = 24;  // half points
    int font = -1;
    Dest dest = Dest::Text;
    int uc = 1;
    bool inTable = false;
    int list = 0;  // \lsN, 0 outside lists
    int listLevel = 0;
};

// The charset stays -1 until \fcharset is read. codepageForCharset gives 0 for -1, so such a font
// uses the document's code page.
struct Font {
    QString name;
    int charset = -1;
};

// Depths are values of m_stack.size() taken while the word's own group is on top. closeGroup
// compares them before it pops, so they match at exactly that group's closing brace. A resultDepth
// of -1 means no result group is open.
struct Field {
    qsizetype depth = 0;   // stack depth of the \field group
    qsizetype resultDepth = -1;
    QString instruction;
    // True while this field owns the open link. It stays set when endParagraph closes the tag for
    // a moment, which is how the link is known to continue in the next paragraph.
    bool linkOpen = false;
};

// Codepage of a \fcharset value (0 means "the document's \ansicpg").
int codepageForCharset(int charset) {
    // A charset of 204, for instance, gives 1251. Charset 0, the unset -1 and unlisted values fall
    // to 0, and currentCodepage then uses m_ansiCodepage.
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;
    }
}

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// Quotes are escaped too, so the result fits inside a double-quoted attribute as well as between
// tags.
QString htmlEscaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else if (c == QLatin1Char('"'))
            out += QLatin1String("&quot;");
        else
            out += c;
    }
    return out;
}

bool isScriptURL(const QString& url) {
    QString scheme;
    for (const QChar c : url) {
        // White space and control characters are left out of the comparison, so a scheme with a
        // tab or line break inside its letters still compares as the plain word.
        if (c.unicode() <= 0x20) continue;
        if (c == QLatin1Char(':')) break;
        scheme += c.toLower();
        // "javascript" has exactly 10 letters, so an eleventh character before the colon rules out
        // both schemes and ends the scan early on long input.
        if (scheme.size() > 10) return false;
    }
    return scheme == QLatin1String("javascript") || scheme == QLatin1String("vbscript");
}

QString hyperlinkTarget(const QString& instruction) {
    const QString t = instruction.trimmed();
    if (!t.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive)) return QString();
    QString rest = t.mid(9).trimmed();
    // Switches such as \l (a bookmark) may stand before the target.
    while (rest.startsWith(QLatin1Char('\\'))) {
        const qsizetype space = rest.indexOf(QLatin1Char(' '));
        if (space < 0) return QString();
        rest = rest.mid(space + 1).trimmed();
    }
    if (rest.startsWith(QLatin1Char('"'))) {
        const qsizetype end = rest.indexOf(QLatin1Char('"'), 1);
        // When the closing quote is missing, the rest of the instruction is the target.
        return end < 0 ? rest.mid(1) : rest.mid(1, end - 1);
    }
    const qsizetype space = rest.indexOf(QLatin1Char(' '));
    return space < 0 ? rest : rest.left(space);
}

// Holds the state of one conversion. run() neither clears the members nor rewinds the output, so
// each document needs a Reader of its own.
class Reader {
  public:
    Reader(const QByteArray& data, const QString& attachmentFolder)
        : m_data(data), m_attachmentFolder(attachmentFolder) {
        // Tested once over the whole input. It decides how raw bytes from 0x80 up are decoded; hex
        // escapes go through a code page in either case.
        m_utf8Input = isValidUtf8(data);
    }

    RTFReadResult run();

  private:
    static bool isValidUtf8(const QByteArray& data);
    State& state() { return m_stack.back(); }
    void openGroup();
    void closeGroup();
    void popState();
    void controlWord(const QByteArray& word, bool hasParam, int param);
    void controlSymbol(char c);
    void textByte(unsigned char c);
    void appendText(const QString& text);
    void flushBytes();
    QString decode(const QByteArray& bytes, int codepage);
    int currentCodepage() const;
    void setDestination(Dest dest) { state().dest = dest; }
    void skipOneFallbackCharacter();
    void dropPendingSurrogate();

    // Output.
    void syncFormat();
    void closeFormat();
    void openLink(const QString& url);
    void closeLink();
    void endParagraph(bool pageBreak = false);
    void endCell();
    void endRow();
    void flushTable();
    void closeLists(int keepLevels = 0);
    QString paragraphClass();
    void emitImage(const QByteArray& bytes, const QString& type);
    void finish();

    // A reference, not a copy: the array given to the constructor must outlive the Reader.
    const QByteArray& m_data;
    QString m_attachmentFolder;
    bool m_utf8Input = false;
    qsizetype m_pos = 0;

    std::vector<State> m_stack;
    // Number of open groups beyond the tracked depth. They have no State of their own, so words
    // inside them change the deepest tracked one; the count keeps the closing braces matched.
    qsizetype m_overflowDepth = 0;
    // Set by \* and used up by the next control word, or cleared at a closing brace.
    bool m_nextIsDestination = false;
    int m_skipFallback = 0;
    char16_t m_pendingHighSurrogate = 0;

    int m_ansiCodepage = 1252;
    QMap<int, Font> m_fonts;
    int m_fontTableCurrent = -1;
    QString m_fontNameBuffer;
    // Converters opened so far, by code page, so that a document that switches fonts often does
    // not open one for each run.
    std::unordered_map<int, std::unique_ptr<UConverter, ConverterCloser>> m_converters;

    // A run of non-ASCII bytes not yet decoded. They wait because one character of a multi-byte
    // code page can span several hex escapes: in 932, \'82\'a0 is a single character.
    QByteArray m_pendingBytes;
    bool m_pendingAreUtf8 = false;

    QList<Field> m_fields;

    // Picture being read.
    qsizetype m_pictDepth = -1;
    QString m_pictType;
    QByteArray m_pictData;
    int m_pictHighNibble = -1;
    QString m_graphicName;
    bool m_graphicNameComplete = false;
    qsizetype m_graphicDepth = -1;
    // Set when an attachment group closes. The next visible text then loses a leading U+00AC or
    // U+FFFC, the placeholder character that stands for the attachment.
    bool m_dropAttachmentMark = false;

    QString m_listText;

    // The page being written.
    QString m_body;
    QString m_paragraph;
    QString m_plain;
    // Size and font of the first text in the paragraph, -1 before there is any. They choose the
    // class of the whole paragraph, so later size changes within it do not show in the HTML.
    int m_paragraphSize = -1;
    int m_paragraphFont = -1;
    CharFormat m_openFormat;
    bool m_linkOpen = false;
    QString m_cell;
    QStringList m_row;
    QList<QStringList> m_tableRows;
    QList<bool> m_openLists;  // ordered?
    // Maps "size|font" to a class number. Numbers start at 1, which leaves 0 free to mean not
    // found.
    QMap<QString, int> m_classes;
    QStringList m_classRules;
    bool m_done = false;
};

bool Reader::isValidUtf8(const QByteArray& data) {
    qsizetype i = 0;
    const qsizetype n = data.size();
    const auto* d = reinterpret_cast<const unsigned char*>(data.constData());
    while (i < n) {
        const unsigned char c = d[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Number of continuation bytes a lead byte calls for. 0xE2 gives 2, as in E2 82 AC. A
        // stray continuation byte, 0xC0, 0xC1 and anything from 0xF5 up give -1 and make the input
        // invalid.
        const int extra = c >= 0xF5 ? -1 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
        // The second test refuses a sequence cut off by the end of the data before the loop below
        // reads past it.
        if (extra < 0 || i + extra >= n) return false;
        for (int k = 1; k <= extra; ++k)
            if ((d[i + k] & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// The charset of the current font goes before the document's code page. A font number missing from
// the table, or a charset without a code page, falls back to the document's.
int Reader::currentCodepage() const {
    const State& s = m_stack.back();
    if (s.font >= 0) {
        const auto it = m_fonts.constFind(s.font);
        if (it != m_fonts.constEnd()) {
            if (it->charset == 2) return 1252;  // symbol fonts: show the bytes as Latin text
            const int cp = codepageForCharset(it->charset);
            if (cp) return cp;
        }
    }
    return m_ansiCodepage;
}

// Tries the usual name for the code page, then "ibm-N", then windows-1252. If none opens, or the
// conversion fails, the bytes are taken as Latin-1, so a run of bytes is not lost.
QString Reader::decode(const QByteArray& bytes, int codepage) {
    auto it = m_converters.find(codepage);
    if (it == m_converters.end()) {
        UErrorCode status = U_ZERO_ERROR;
        QByteArray name = codepage == 10000 ? QByteArray("macintosh")
                          : codepage == 437 || codepage == 850
                              ? "ibm-" + QByteArray::number(codepage)
                              : "windows-" + QByteArray::number(codepage);
        UConverter* c = ucnv_open(name.constData(), &status);
        if (U_FAILURE(status) || !c) {
            status = U_ZERO_ERROR;
            name = "ibm-" + QByteArray::number(codepage);
            c = ucnv_open(name.constData(), &status);
        }
        if (U_FAILURE(status) || !c) {
            status = U_ZERO_ERROR;
            c = ucnv_open("windows-1252", &status);
        }
        // Stored under the requested code page even when it is a substitute or null, so a failed
        // lookup is not repeated for each run.
        it = m_converters.emplace(codepage, std::unique_ptr<UConverter, ConverterCloser>(c)).first;
    }
    UConverter* c = it->second.get();
    if (!c) return QString::fromLatin1(bytes);
    // The converter is shared between runs; without the reset, an incomplete character at the end
    // of one run could affect the next.
    ucnv_reset(c);
    // Room for two UTF-16 units per byte plus a little more: 3 bytes get 10 units. A longer result
    // makes the call fail and ends in the Latin-1 fallback.
    QString out(bytes.size() * 2 + 4, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t len = ucnv_toUChars(c, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                      bytes.constData(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status)) return QString::fromLatin1(bytes);
    out.truncate(len);
    return out;
}

// Decodes the waiting bytes with the font and destination that are current now, so it has to run
// before either changes.
void Reader::flushBytes() {
    if (m_pendingBytes.isEmpty()) return;
    const QByteArray bytes = m_pendingBytes;
    m_pendingBytes.clear();
    appendText(m_pendingAreUtf8 ? QString::fromUtf8(bytes) : decode(bytes, currentCodepage()));
}

// Waiting bytes and a lone high surrogate belong to the outer group and are written out before the
// new State goes on the stack.
void Reader::openGroup() {
    flushBytes();
    dropPendingSurrogate();
    m_skipFallback = 0;
    if (m_stack.size() >= size_t(RTFReader::kMaxTrackedDepth)) {
        ++m_overflowDepth;
        return;
    }
    m_stack.push_back(m_stack.back());
}

// The text of the group is flushed while its State is still on top. Overflowed groups are counted
// off next, since they are the innermost. Then the depth tells whether a picture, an attachment or
// a field result ends at this brace.
void Reader::closeGroup() {
    flushBytes();
    dropPendingSurrogate();
    m_skipFallback = 0;
    m_nextIsDestination = false;
    if (m_overflowDepth > 0) {
        --m_overflowDepth;
        return;
    }
    const qsizetype depth = qsizetype(m_stack.size());
    if (depth == m_pictDepth) {
        m_pictDepth = -1;
        // A leftover half byte is dropped; it must not join the first digit of the next picture.
        if (m_pictHighNibble >= 0) m_pictHighNibble = -1;
        const QByteArray bytes = std::exchange(m_pictData, QByteArray());
        // Popped before the image is written, because emitImage reads the destination and format
        // of the surrounding group.
        popState();
        emitImage(bytes, m_pictType);
        return;
    }
    if (depth == m_graphicDepth) {
        m_graphicDepth = -1;
        const QString name = std::exchange(m_graphicName, QString()).trimmed();
        popState();
        // The folder is empty when reading plain RTF, so attachments give no image there. Names
        // containing ".." are passed over.
        if (!name.isEmpty() && !m_attachmentFolder.isEmpty() && !name.contains(QLatin1String(".."))) {
            // An attachment is a file of the RTFD folder; a link out of it is not followed.
            const QString path = QDir(m_attachmentFolder).filePath(name);
            if (QFileInfo(path).isFile() && staysInsidePackage(path, m_attachmentFolder)) {
                syncFormat();
                m_paragraph += QStringLiteral("<img src=\"%1\" alt=\"%2\">")
                                   .arg(htmlEscaped(path), htmlEscaped(name));
                if (m_paragraphSize < 0) m_paragraphSize = state().fontSize;
            }
        }
        m_dropAttachmentMark = true;
        return;
    }
    if (!m_fields.isEmpty()) {
        Field& f = m_fields.last();
        // Compared with the innermost field alone. The result is handled before the field itself,
        // so when both share one group the link is closed once and the field then removed.
        if (f.resultDepth == depth) {
            if (f.linkOpen) closeLink();
            f.linkOpen = false;
            f.resultDepth = -1;
        }
        if (f.depth == depth) {
            if (f.linkOpen) closeLink();
            m_fields.removeLast();
        }
    }
    if (m_stack.size() > 1) {
        const Dest before = m_stack.back().dest;
        popState();
        // Each font may have a group of its own inside the table, so the current font is forgotten
        // only when the table itself is left.
        if (before == Dest::FontTable && state().dest != Dest::FontTable) m_fontTableCurrent = -1;
    }
}

// Back at the state outside every group, the document group ended, whatever it was used as
// (a picture or an attachment among them).
void Reader::popState() {
    m_stack.pop_back();
    if (m_stack.size() == 1) m_done = true;
}

// A high surrogate from \u that no low surrogate follows.
void Reader::dropPendingSurrogate() {
    if (!m_pendingHighSurrogate) return;
    m_pendingHighSurrogate = 0;
    appendText(QString(QChar(0xFFFD)));
}

void Reader::skipOneFallbackCharacter() {
    if (m_skipFallback > 0) --m_skipFallback;
}

// The single entry for decoded text. Text for a destination other than Text is collected, up to a
// size limit, or dropped, and it reaches neither the HTML nor the plain text.
void Reader::appendText(const QString& text) {
    if (text.isEmpty()) return;
    State& s = state();
    switch (s.dest) {
    case Dest::Skip:
    case Dest::Pict: return;
    case Dest::FontTable: {
        for (const QChar c : text) {
            // A semicolon ends a font name: "Helvetica;" stores Helvetica for the font chosen by
            // the last \f. A name without one is not stored.
            if (c == QLatin1Char(';')) {
                if (m_fontTableCurrent >= 0)
                    m_fonts[m_fontTableCurrent].name = m_fontNameBuffer.trimmed();
                m_fontNameBuffer.clear();
            } else if (m_fontNameBuffer.size() < 256) {
                m_fontNameBuffer += c;
            }
        }
        return;
    }
    case Dest::FieldInst:
        if (!m_fields.isEmpty() && m_fields.last().instruction.size() < 65536)
            m_fields.last().instruction += text;
        return;
    case Dest::ListText:
        if (m_listText.size() < 64) m_listText += text;
        return;
    case Dest::NeXTGraphic:
        if (!m_graphicNameComplete && m_graphicName.size() < 1024) m_graphicName += text;
        return;
    case Dest::Text: break;
    }
    QString t = text;
    if (m_dropAttachmentMark) {
        m_dropAttachmentMark = false;
        if (t.startsWith(QChar(0xAC)) || t.startsWith(QChar(0xFFFC))) t.remove(0, 1);
        if (t.isEmpty()) return;
    }
    // Has to come before the text is added, so that the tags for the current format already stand
    // in front of it.
    syncFormat();
    if (m_paragraphSize < 0) {
        m_paragraphSize = s.fontSize;
        m_paragraphFont = s.font;
    }
    m_paragraph += htmlEscaped(t);
    m_plain += t;
}

// Handles bytes outside control words. Line ends in the source are only layout and give no text.
void Reader::textByte(unsigned char c) {
    if (c == '\r' || c == '\n') return;
    if (m_skipFallback > 0) {
        --m_skipFallback;
        return;
    }
    dropPendingSurrogate();
    const Dest dest = state().dest;
    if (dest == Dest::Pict) {
        const int v = hexDigitValue(char32_t(c));
        if (v < 0) return;
        // Two digits make a byte, so "89" becomes 0x89. The first is kept in a member because line
        // breaks and other non-hex bytes may stand between them.
        if (m_pictHighNibble < 0) {
            m_pictHighNibble = v;
        } else {
            m_pictData.append(char((m_pictHighNibble << 4) | v));
            m_pictHighNibble = -1;
        }
        return;
    }
    if (c < 0x80) {
        flushBytes();
        appendText(QString(QChar(c)));
        return;
    }
    // Raw UTF-8 bytes and hex escapes are decoded differently, so a change from one to the other
    // ends the run.
    if (!m_pendingBytes.isEmpty() && m_pendingAreUtf8 != m_utf8Input) flushBytes();
    m_pendingAreUtf8 = m_utf8Input;
    m_pendingBytes.append(char(c));
}

void Reader::controlSymbol(char c) {
    if (c != '*' && m_skipFallback == 0) dropPendingSurrogate();
    switch (c) {
    case '\\':
    case '{':
    case '}':
        if (m_skipFallback > 0) {
            --m_skipFallback;
            return;
        }
        flushBytes();
        appendText(QString(QChar(c)));
        return;
    case '~':
        if (m_skipFallback > 0) { --m_skipFallback; return; }
        flushBytes();
        appendText(QString(QChar(0xA0)));
        return;
    case '_':
        if (m_skipFallback > 0) { --m_skipFallback; return; }
        flushBytes();
        appendText(QString(QChar(0x2011)));
        return;
    case '-': skipOneFallbackCharacter(); return;
    case '*': m_nextIsDestination = true; return;
    // A backslash before a line end works like \par. With CR LF the CR arrives here and textByte
    // drops the LF, so one paragraph ends, not two.
    case '\n':
    case '\r':
        flushBytes();
        if (state().dest == Dest::Text) endParagraph();
        return;
    default: skipOneFallbackCharacter(); return;
    }
}

void Reader::controlWord(const QByteArray& w, bool hasParam, int param) {
    const bool destination = std::exchange(m_nextIsDestination, false);
    if (m_skipFallback > 0 && w != "bin") {
        --m_skipFallback;
        return;
    }
    State& s = state();
    // A toggle without a number turns the format on: \b and \b1 set bold, \b0 clears it.
    auto on = [&]() { return !hasParam || param != 0; };

    if (w == "u") {
        flushBytes();
        int v = param;
        if (v < 0) v += 65536;
        if (v < 0 || v > 0xFFFF) v = 0xFFFD;
        const char16_t u = char16_t(v);
        if (QChar::isHighSurrogate(u)) {
            if (m_pendingHighSurrogate) appendText(QString(QChar(0xFFFD)));
            m_pendingHighSurrogate = u;
        } else if (QChar::isLowSurrogate(u)) {
            if (m_pendingHighSurrogate) {
                const QChar pair[2] = {QChar(m_pendingHighSurrogate), QChar(u)};
                appendText(QString(pair, 2));
            } else {
                appendText(QString(QChar(0xFFFD)));
            }
            m_pendingHighSurrogate = 0;
        } else {
            if (m_pendingHighSurrogate) appendText(QString(QChar(0xFFFD)));
            m_pendingHighSurrogate = 0;
            appendText(QString(QChar(u ? u : 0xFFFD)));
        }
        m_skipFallback = std::clamp(s.uc, 0, 16);
        return;
    }
    // Writers set the fallback count between a pair's halves ("\\uc0 \\u55356\\uc1 \\u57225\\'3f"):
    // it changes no text, so the high half still waits for its low one.
    if (w == "uc") {
        flushBytes();
        s.uc = std::clamp(param, 0, 16);
        return;
    }
    if (m_pendingHighSurrogate) {
        m_pendingHighSurrogate = 0;
        appendText(QString(QChar(0xFFFD)));
    }
    // Anything but a hex escape ends a run of bytes that decode together.
    flushBytes();

    if (w == "ansicpg") { if (param > 0) m_ansiCodepage = param; return; }
    if (w == "mac") { m_ansiCodepage = 10000; return; }
    if (w == "pc") { m_ansiCodepage = 437; return; }
    if (w == "pca") { m_ansiCodepage = 850; return; }

    // Destinations.
    if (w == "fonttbl") { s.dest = Dest::FontTable; return; }
    if (w == "pict") {
        s.dest = Dest::Pict;
        // Remembered so that closeGroup knows at which brace the picture is complete, even when
        // the group holds further groups.
        m_pictDepth = qsizetype(m_stack.size());
        m_pictType.clear();
        m_pictData.clear();
        m_pictHighNibble = -1;
        return;
    }
    if (w == "field") {
        Field f;
        f.depth = qsizetype(m_stack.size());
        m_fields.append(f);
        return;
    }
    if (w == "fldinst") { s.dest = Dest::FieldInst; return; }
    if (w == "fldrslt") {
        s.dest = Dest::Text;
        if (!m_fields.isEmpty()) {
            Field& f = m_fields.last();
            f.resultDepth = qsizetype(m_stack.size());
            const QString target = hyperlinkTarget(f.instruction);
            // The instruction has to be read before the result for a link to appear. No link is
            // opened inside another, because HTML anchors cannot nest. When the target is refused,
            // the result still shows as plain text.
            if (!target.isEmpty() && !isScriptURL(target) && !m_linkOpen) {
                openLink(target);
                f.linkOpen = true;
            }
        }
        return;
    }
    if (w == "listtext" || w == "pntext") {
        // The marker text is not shown; endParagraph reads it to tell numbered lists from bulleted
        // ones.
        s.dest = Dest::ListText;
        m_listText.clear();
        return;
    }
    if (w == "NeXTGraphic") {
        s.dest = Dest::NeXTGraphic;
        m_graphicDepth = qsizetype(m_stack.size());
        m_graphicName.clear();
        m_graphicNameComplete = false;
        return;
    }
    static const QList<QByteArray> skipped = {
        "colortbl", "stylesheet", "info", "listtable", "listoverridetable", "revtbl", "rsidtbl",
        "generator", "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr",
        "footerf", "footnote", "annotation", "xmlnstbl", "themedata", "colorschememapping",
        "datastore", "latentstyles", "pgdsctbl", "nonshppict", "objdata", "pn", "expandedcolortbl",
        "filetbl", "author", "operator", "title", "comment", "atnid", "atnauthor", "bkmkstart",
        "bkmkend", "fldtype", "blipuid", "picprop", "template", "listpicture", "txfieldtext"};
    if (skipped.contains(w)) { s.dest = Dest::Skip; return; }
    // \* marks a destination that a reader may ignore if it does not know it. Those handled above
    // have already returned, so the rest is skipped, except \shppict, whose picture is wanted.
    if (destination && w != "shppict") { s.dest = Dest::Skip; return; }

    // Picture types.
    if (s.dest == Dest::Pict) {
        // Other formats are recorded as "other", for which emitImage writes nothing. The return
        // below also keeps picture words from changing text formatting.
        if (w == "pngblip") m_pictType = QStringLiteral("png");
        else if (w == "jpegblip") m_pictType = QStringLiteral("jpeg");
        else if (w.endsWith("blip") || w == "wmetafile" || w == "macpict" || w == "dibitmap" ||
                 w == "wbitmap" || w == "emfblip")
            m_pictType = QStringLiteral("other");
        return;
    }
    if (s.dest == Dest::FontTable) {
        if (w == "f") {
            m_fontTableCurrent = param;
            m_fontNameBuffer.clear();
            // Creates the entry even if no name or charset follows.
            m_fonts[param];
        } else if (w == "fcharset" && m_fontTableCurrent >= 0) {
            m_fonts[m_fontTableCurrent].charset = param;
        }
        return;
    }
    if (s.dest == Dest::NeXTGraphic) {
        // The attachment's name is the text before its first attribute word.
        m_graphicNameComplete = true;
        return;
    }
    // List markers may carry formatting words, which change the marker group's own State. The
    // second test further down keeps paragraph and table words out of them.
    if (s.dest != Dest::Text && s.dest != Dest::ListText) return;

    // Character formatting.
    if (w == "b") { s.format.bold = on(); return; }
    if (w == "i") { s.format.italic = on(); return; }
    if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" || w == "ulth") {
        s.format.underline = on();
        return;
    }
    if (w == "ulnone") { s.format.underline = false; return; }
    if (w == "strike" || w == "striked") { s.format.strike = on(); return; }
    if (w == "super") { s.format.vertical = on() ? 1 : 0; return; }
    if (w == "sub") { s.format.vertical = on() ? -1 : 0; return; }
    if (w == "nosupersub") { s.format.vertical = 0; return; }
    if (w == "plain") {
        s.format = CharFormat();
        s.fontSize = 24;
        return;
    }
    // Sizes are in half points, so \fs24 is 12 pt. Zero and negative sizes are ignored, and 3276
    // caps the size at 1638 pt.
    if (w == "fs") { if (param > 0) s.fontSize = std::min(param, 3276); return; }
    if (w == "f") { s.font = param; return; }

    // Paragraphs.
    if (w == "pard") {
        s.inTable = false;
        s.list = 0;
        s.listLevel = 0;
        return;
    }
    if (w == "intbl") { s.inTable = true; return; }
    if (w == "ls") { s.list = std::max(param, 0); return; }
    if (w == "ilvl") { s.listLevel = std::clamp(param, 0, 8); return; }
    if (s.dest != Dest::Text) return;
    if (w == "par" || w == "sect") { endParagraph(); return; }
    if (w == "page") { endParagraph(true); return; }
    if (w == "line") {
        syncFormat();
        m_paragraph += QLatin1String("<br>");
        m_plain += QLatin1Char('\n');
        return;
    }
    if (w == "tab") {
        syncFormat();
        m_paragraph += QLatin1String("<span class=\"Apple-tab-span\">\t</span>");
        m_plain += QLatin1Char('\t');
        return;
    }
    if (w == "cell") { endCell(); return; }
    if (w == "row") { endRow(); return; }

    struct Symbol {
        const char* word;
        char16_t ch;
    };
    // Words that stand for one character. They go through appendText, so they are formatted,
    // escaped or dropped like other text. A word not found here either has no effect.
    static const Symbol symbols[] = {
        {"emdash", 0x2014}, {"endash", 0x2013}, {"lquote", 0x2018}, {"rquote", 0x2019},
        {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"bullet", 0x2022}, {"emspace", 0x2003},
        {"enspace", 0x2002}, {"qmspace", 0x2005}, {"zwj", 0x200D}, {"zwnj", 0x200C}};
    for (const Symbol& sym : symbols) {
        if (w == sym.word) {
            appendText(QString(QChar(sym.ch)));
            return;
        }
    }
}

// Closes all open tags and opens the wanted set afresh, which keeps them properly nested: going
// from bold to bold italic writes </b><b><i>. It does nothing if the format is unchanged, so it
// can be called before each piece of output.
void Reader::syncFormat() {
    const CharFormat& want = state().format;
    if (want == m_openFormat) return;
    closeFormat();
    if (want.bold) m_paragraph += QLatin1String("<b>");
    if (want.italic) m_paragraph += QLatin1String("<i>");
    if (want.underline) m_paragraph += QLatin1String("<u>");
    if (want.strike) m_paragraph += QLatin1String("<s>");
    if (want.vertical == 1) m_paragraph += QLatin1String("<sup>");
    if (want.vertical == -1) m_paragraph += QLatin1String("<sub>");
    m_openFormat = want;
}

// The reverse of the order in syncFormat. Resetting m_openFormat makes the next syncFormat open
// the tags again where they are still wanted.
void Reader::closeFormat() {
    const CharFormat f = m_openFormat;
    if (f.vertical == -1) m_paragraph += QLatin1String("</sub>");
    if (f.vertical == 1) m_paragraph += QLatin1String("</sup>");
    if (f.strike) m_paragraph += QLatin1String("</s>");
    if (f.underline) m_paragraph += QLatin1String("</u>");
    if (f.italic) m_paragraph += QLatin1String("</i>");
    if (f.bold) m_paragraph += QLatin1String("</b>");
    m_openFormat = CharFormat();
}

void Reader::openLink(const QString& url) {
    // Format tags are closed around both ends of a link so that they never straddle the anchor;
    // the next text opens them again inside it.
    closeFormat();
    m_paragraph += QStringLiteral("<a href=\"%1\">").arg(htmlEscaped(url));
    m_linkOpen = true;
}

void Reader::closeLink() {
    if (!m_linkOpen) return;
    closeFormat();
    m_paragraph += QLatin1String("</a>");
    m_linkOpen = false;
}

QString Reader::paragraphClass() {
    // An empty paragraph has no first text, so it takes the size and font in force at its end.
    const int halfPoints = m_paragraphSize > 0 ? m_paragraphSize : state().fontSize;
    const int font = m_paragraphSize > 0 ? m_paragraphFont : state().font;
    QString fontName = m_fonts.value(font).name;
    // These characters would end the rule or the declaration in the style block.
    fontName.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char(';'));
    if (fontName.isEmpty()) fontName = QStringLiteral("Helvetica");
    // Half points to points with one decimal: 24 gives "12.0" and 25 gives "12.5".
    const QString size = QString::number(halfPoints / 2.0, 'f', 1);
    const QString key = size + QLatin1Char('|') + fontName;
    int index = m_classes.value(key, 0);
    if (!index) {
        index = int(m_classes.size()) + 1;
        m_classes.insert(key, index);
        m_classRules << QStringLiteral("p.p%1 {margin: 0.0px 0.0px 0.0px 0.0px; font: %2px %3}")
                            .arg(index)
                            .arg(size, htmlEscaped(fontName));
    }
    return QStringLiteral("p%1").arg(index);
}

// Moves the finished paragraph to one of three places: the current table cell, a list item or a
// paragraph of its own. Pending table rows are written before list items and ordinary paragraphs,
// which keeps the blocks in document order.
void Reader::endParagraph(bool pageBreak) {
    // closeLink clears m_linkOpen, so it is noted first; the end of this method uses it to open
    // the link again.
    const bool linkWasOpen = m_linkOpen;
    closeLink();
    closeFormat();
    const State& s = state();
    const bool empty = m_paragraph.isEmpty();
    if (s.inTable) {
        if (!m_cell.isEmpty()) m_cell += QLatin1String("<br>");
        m_cell += m_paragraph;
    } else if (s.list > 0 && !empty) {
        flushTable();
        const QString marker = m_listText.trimmed();
        // "1." starts with a digit and "a." ends with a dot, so both count as numbered. A single
        // bullet character, or no marker at all, gives a bulleted list.
        const bool ordered = !marker.isEmpty() && (marker.at(0).isDigit() ||
                                                   (marker.size() > 1 && marker.back() == QLatin1Char('.')));
        const int level = s.listLevel;
        // The last item of each open list is left unclosed, so a deeper list lands inside it.
        // Going from level 1 back to 0, this loop closes the inner list and its item, the next
        // step closes the outer item, and a new item starts. Going from 0 to 1, just the loop that
        // opens lists runs.
        while (m_openLists.size() > level + 1) {
            m_body += m_openLists.takeLast() ? QLatin1String("</li></ol>\n")
                                             : QLatin1String("</li></ul>\n");
        }
        if (m_openLists.size() == level + 1) {
            // A change between numbered and bulleted at the same level closes the list; the loop
            // below then opens one of the other kind.
            if (m_openLists.last() != ordered) {
                m_body += m_openLists.takeLast() ? QLatin1String("</li></ol>\n")
                                                 : QLatin1String("</li></ul>\n");
            } else {
                m_body += QLatin1String("</li>\n");
            }
        }
        while (m_openLists.size() < level + 1) {
            m_body += ordered ? QLatin1String("<ol>\n") : QLatin1String("<ul>\n");
            m_openLists.append(ordered);
        }
        m_body += QLatin1String("<li>") + m_paragraph;
    } else {
        flushTable();
        closeLists();
        // An empty paragraph gets a line break so that it keeps its height. One that carries a
        // list number comes here too and ends the open lists.
        m_body += QStringLiteral("<p class=\"%1\">%2</p>\n")
                      .arg(paragraphClass(), empty ? QStringLiteral("<br>") : m_paragraph);
    }
    m_listText.clear();
    m_plain += QLatin1Char('\n');
    m_paragraph.clear();
    m_paragraphSize = -1;
    m_paragraphFont = -1;
    if (pageBreak) {
        flushTable();
        closeLists();
        m_body += QLatin1String("<div class=\"page-break\"></div>\n");
    }
    // A link whose field result spans paragraphs goes on in the next one.
    if (linkWasOpen && !m_fields.isEmpty() && m_fields.last().linkOpen)
        openLink(hyperlinkTarget(m_fields.last().instruction));
}

// Joins the last paragraph to those already in the cell. An empty cell is added as well, so that
// the columns of the row stay aligned.
void Reader::endCell() {
    closeLink();
    closeFormat();
    if (!m_paragraph.isEmpty()) {
        if (!m_cell.isEmpty()) m_cell += QLatin1String("<br>");
        m_cell += m_paragraph;
    }
    m_paragraph.clear();
    m_paragraphSize = -1;
    m_row << m_cell;
    m_cell.clear();
    m_plain += QLatin1Char('\t');
}

void Reader::endRow() {
    // Picks up content after the last \cell, or a row that ends without one.
    if (!m_paragraph.isEmpty() || !m_cell.isEmpty()) endCell();
    if (!m_row.isEmpty()) m_tableRows << m_row;
    m_row.clear();
    m_plain += QLatin1Char('\n');
}

// Rows wait in m_tableRows so that consecutive ones form a single table; this writes them out once
// another kind of block or the end of the document follows.
void Reader::flushTable() {
    // Cells of a row that had no \row yet still become a row.
    if (!m_row.isEmpty()) {
        m_tableRows << m_row;
        m_row.clear();
    }
    if (m_tableRows.isEmpty()) return;
    closeLists();
    m_body += QLatin1String("<table>\n<tbody>\n");
    for (const QStringList& row : std::as_const(m_tableRows)) {
        m_body += QLatin1String("<tr>");
        for (const QString& cell : row) m_body += QLatin1String("<td>") + cell + QLatin1String("</td>");
        m_body += QLatin1String("</tr>\n");
    }
    m_body += QLatin1String("</tbody>\n</table>\n");
    m_tableRows.clear();
}

void Reader::closeLists(int keepLevels) {
    // Innermost lists are closed first, each with the item left open in it.
    while (m_openLists.size() > keepLevels)
        m_body += m_openLists.takeLast() ? QLatin1String("</li></ol>\n")
                                         : QLatin1String("</li></ul>\n");
}

void Reader::emitImage(const QByteArray& bytes, const QString& type) {
    if (bytes.isEmpty() || (type != QLatin1String("png") && type != QLatin1String("jpeg"))) return;
    // The surrounding group decides: a picture inside a skipped group is read like others and
    // dropped here.
    if (state().dest != Dest::Text) return;
    syncFormat();
    if (m_paragraphSize < 0) m_paragraphSize = state().fontSize;
    m_paragraph += QStringLiteral("<img src=\"data:image/%1;base64,").arg(type);
    m_paragraph += QString::fromLatin1(bytes.toBase64());
    m_paragraph += QLatin1String("\">");
}

// Writes out text that no \par or \cell ended, whether or not the document group was closed. The
// table and lists come last because ending a paragraph or cell can still add to them.
void Reader::finish() {
    flushBytes();
    if (m_pendingHighSurrogate) appendText(QString(QChar(0xFFFD)));
    m_pendingHighSurrogate = 0;
    // A truncated file: close what is still open.
    while (m_stack.size() > 2) m_stack.pop_back();
    closeLink();
    closeFormat();
    if (!m_paragraph.isEmpty() || !m_cell.isEmpty()) {
        if (!m_stack.empty()) {
            m_stack.back().dest = Dest::Text;
            if (!m_cell.isEmpty() || m_stack.back().inTable) endCell();
            else endParagraph();
        }
    }
    flushTable();
    closeLists();
}

// The scanner: it cuts the input into braces, control symbols, control words and plain bytes until
// the document group closes or the data ends. Input cut short still gives a page; a wrong start is
// the one error reported.
RTFReadResult Reader::run() {
    RTFReadResult result;
    const char* d = m_data.constData();
    const qsizetype n = m_data.size();
    // Leading white space and a UTF-8 byte-order mark are tolerated.
    qsizetype start = 0;
    if (n >= 3 && uchar(d[0]) == 0xEF && uchar(d[1]) == 0xBB && uchar(d[2]) == 0xBF) start = 3;
    while (start < n && (d[start] == ' ' || d[start] == '\t' || d[start] == '\r' || d[start] == '\n'))
        ++start;
    if (n - start < 5 || std::memcmp(d + start, "{\\rtf", 5) != 0) {
        result.error = QStringLiteral("The file is not an RTF document.");
        return result;
    }
    m_stack.reserve(64);
    // This bottom entry keeps state() valid throughout. The document group is therefore depth 2,
    // and a return to depth 1 ends the loop, so bytes after its closing brace are not read.
    m_stack.push_back(State());  // outside the document group
    m_pos = start;
    while (m_pos < n && !m_done) {
        const char c = d[m_pos];
        if (c == '{') {
            ++m_pos;
            openGroup();
        } else if (c == '}') {
            ++m_pos;
            closeGroup();
        } else if (c == '\\') {
            ++m_pos;
            if (m_pos >= n) break;
            const char k = d[m_pos];
            const bool letter = (k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z');
            if (!letter) {
                ++m_pos;
                if (k == '\'') {
                    int value = 0, digits = 0;
                    // At most two digits: \'e9 gives 14 * 16 + 9 = 233. The digits are consumed
                    // before the fallback check, so a skipped escape does not leave them behind as
                    // text.
                    while (digits < 2 && m_pos < n) {
                        const char h = d[m_pos];
                        const int v = hexDigitValue(h);
                        if (v < 0) break;
                        value = value * 16 + v;
                        ++digits;
                        ++m_pos;
                    }
                    if (m_skipFallback > 0) {
                        --m_skipFallback;
                        continue;
                    }
                    if (digits == 0) continue;
                    if (state().dest == Dest::Pict) continue;
                    if (!m_pendingBytes.isEmpty() && m_pendingAreUtf8) flushBytes();
                    m_pendingAreUtf8 = false;
                    m_pendingBytes.append(char(value));
                } else {
                    controlSymbol(k);
                }
                continue;
            }
            const qsizetype wordStart = m_pos;
            while (m_pos < n && ((d[m_pos] >= 'a' && d[m_pos] <= 'z') ||
                                 (d[m_pos] >= 'A' && d[m_pos] <= 'Z')))
                ++m_pos;
            // Words are cut to 32 letters, more than any word the handlers know, so a cut word
            // matches none of them.
            const QByteArray word(d + wordStart, std::min<qsizetype>(m_pos - wordStart, 32));
            bool negative = false, hasParam = false;
            int64_t value = 0;
            // A hyphen belongs to the number only when a digit follows it; otherwise it is left to
            // be read as text.
            if (m_pos < n && d[m_pos] == '-' && m_pos + 1 < n && d[m_pos + 1] >= '0' &&
                d[m_pos + 1] <= '9') {
                negative = true;
                ++m_pos;
            }
            while (m_pos < n && d[m_pos] >= '0' && d[m_pos] <= '9') {
                hasParam = true;
                // The value stops growing once past this bound, so it cannot overflow 64 bits,
                // while the remaining digits are still consumed. The clamp below then brings it
                // into int range.
                if (value < 100000000000LL) value = value * 10 + (d[m_pos] - '0');
                ++m_pos;
            }
            // One space after a control word is its delimiter and not text; a second one is.
            if (m_pos < n && d[m_pos] == ' ') ++m_pos;
            if (negative) value = -value;
            const int param = int(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
            // Handled here and not in controlWord because the bytes may contain braces and
            // backslashes that must not be parsed. The count is limited to what is left of the
            // data, and a missing or negative one is 0.
            if (word == "bin") {
                // Raw bytes: skipped (a picture in binary form is kept as its data).
                const qsizetype count = std::clamp<qsizetype>(hasParam ? param : 0, 0, n - m_pos);
                flushBytes();
                if (state().dest == Dest::Pict) m_pictData.append(d + m_pos, count);
                m_pos += count;
                m_skipFallback = 0;
                continue;
            }
            controlWord(word, hasParam, param);
        } else {
            ++m_pos;
            textByte(uchar(c));
        }
    }
    // Must come before the page is put together: ending the last paragraph can add to the class
    // rules as well as to the body.
    finish();
    // The style block opens the body, so it survives when a caller keeps only the body.
    QString page = QStringLiteral(
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n</head>\n<body>\n"
        "<style type=\"text/css\">\n");
    for (const QString& rule : std::as_const(m_classRules)) page += rule + QLatin1Char('\n');
    page += QLatin1String("</style>\n");
    page += m_body;
    page += QLatin1String("</body>\n</html>\n");
    result.ok = true;
    result.html = page;
    // The trailing line ends come from the last paragraphs and rows, and are trimmed.
    result.plainText = m_plain;
    while (result.plainText.endsWith(QLatin1Char('\n'))) result.plainText.chop(1);
    return result;
}

}  // namespace

// Without an attachment folder, attachments named in the text produce no images; embedded PNG and
// JPEG pictures still do.
RTFReadResult RTFReader::readRTF(const QByteArray& rtf) {
    Reader reader(rtf, QString());
    return reader.run();
}

RTFReadResult RTFReader::readRTFD(const QString& folderPath) {
    RTFReadResult result;
    const QFileInfo folder(folderPath);
    if (!folder.isDir()) {
        result.error = QStringLiteral("The RTFD document is not a folder.");
        return result;
    }
    const QString text = QDir(folderPath).filePath(QStringLiteral("TXT.rtf"));
    QFile file;
    // Opened only as a regular file (a FIFO put there would hold the open for good).
    if (!QFileInfo(text).isFile() || !staysInsidePackage(text, folderPath) ||
        !openRegularFile(file, text)) {
        result.error = QStringLiteral("The RTFD document has no readable TXT.rtf.");
        return result;
    }
    // No larger text is read as a document anywhere; a bigger (or sparse) file is refused
    // before it fills memory.
    constexpr qint64 kMaxText = qint64(256) * 1024 * 1024;
    // Asks for one byte more than the limit, so a file that grew after its size was taken is still
    // noticed by the check below.
    const QByteArray data = file.size() > kMaxText ? QByteArray() : readAtMost(file, kMaxText + 1);
    if (file.size() > kMaxText || data.size() > kMaxText) {
        result.error = QStringLiteral("The RTFD document's TXT.rtf is larger than %1 MB.").arg(kMaxText >> 20);
        return result;
    }
    if (file.error() != QFileDevice::NoError) {
        result.error = QStringLiteral("The RTFD document's TXT.rtf could not be read: %1").arg(file.errorString());
        return result;
    }
    // The absolute folder makes the image paths in the page absolute too, so they do not depend on
    // the working directory.
    Reader reader(data, folder.absoluteFilePath());
    return reader.run();
}

// The error message is not passed on: input that is not RTF gives the result's untouched
// plainText.
QString RTFReader::plainTextFromRTF(const QByteArray& rtf) {
    return readRTF(rtf).plainText;
}

}  // namespace platform
