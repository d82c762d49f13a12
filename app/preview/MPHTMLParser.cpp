/*
 * Turns HTML text into a tree of elements and text nodes, accepting markup that is not well
 * formed. StringFeed decodes bytes strictly and keeps a read position with a stack of saved
 * positions; MPHTMLParser walks it once and reports start tags, end tags and cleaned text to its
 * delegate in document order. MPHTMLDocument is that delegate: it hangs new nodes under m_current,
 * moves m_current down on a start tag and up on an end tag, and also answers the parser's entity
 * lookups. The delegate must therefore be set before parse() runs, or entities stay as written and
 * no event is delivered.
 */
#include "app/preview/MPHTMLParser.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>

namespace {

const QString kUnderflow = QStringLiteral("BufferUnderflowException");
const QString kStackEmpty = QStringLiteral("OffsetStackEmptyException");

bool isSpaceOrTab(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Kept apart from general white space because cleanedText strips these characters, but not spaces,
// from the two ends of a text.
bool isLineEnd(QChar c) {
    const char16_t u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x85 || u == 0x2028 || u == 0x2029 || u == 0x0B || u == 0x0C;
}

bool isWhiteOrLineEnd(QChar c) {
    return c.isSpace() || isLineEnd(c);
}

// Windows-1252's 0x80-0x9F; 0 marks the five bytes it leaves undefined.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Stateless treats the bytes as the whole text, so a sequence cut off at the end is not held back
// for a later call. A decoding error rejects the data as a whole instead of leaving replacement
// characters, which is what lets initWithStringData move on to the next encoding.
std::optional<QString> decodeStrict(const QByteArray& data, QStringConverter::Encoding e) {
    QStringDecoder decoder(e, QStringConverter::Flag::Stateless);
    QString s = decoder.decode(data);
    if (decoder.hasError()) return std::nullopt;
    return s;
}

}  // namespace

// ---- StringFeed ----

std::unique_ptr<StringFeed> StringFeed::initWithString(const QString& string) {
    // Null and empty differ here: a null string gives no feed, while an empty one gives a feed
    // that is finished from the start.
    if (string.isNull()) return nullptr;
    return std::unique_ptr<StringFeed>(new StringFeed(string));
}

std::optional<QString> StringFeed::decode(const QByteArray& data, Encoding encoding) {
    switch (encoding) {
        case Encoding::UTF8: return decodeStrict(data, QStringConverter::Utf8);
        case Encoding::UTF16:
        {
            // UTF-16 units take two bytes, so an odd length is refused before decoding.
            if (data.size() % 2) return std::nullopt;
            auto s = decodeStrict(data, QStringConverter::Utf16);
            // Qt lets lone surrogates through; they are no UTF-16.
            if (!s) return std::nullopt;
            // A high surrogate followed by a low one is stepped over as a pair by the extra ++i; a
            // surrogate met in another position rejects the data.
            for (qsizetype i = 0; i < s->size(); ++i) {
                const QChar c = s->at(i);
                if (c.isHighSurrogate() && i + 1 < s->size() && s->at(i + 1).isLowSurrogate()) ++i;
                else if (c.isSurrogate()) return std::nullopt;
            }
            return s;
        }
        case Encoding::UTF32: {
            // A byte-order mark picks the order; without one the text is big-endian. Every
            // unit must be a scalar value.
            if (data.size() % 4) return std::nullopt;
            const auto* b = reinterpret_cast<const unsigned char*>(data.constData());
            qsizetype i = 0;
            bool little = false;
            // The mark is skipped by starting at byte 4, so it does not become a character of the
            // text. FF FE 00 00 selects little-endian.
            if (data.size() >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) {
                little = true;
                i = 4;
            } else if (data.size() >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) {
                i = 4;
            }
            QString out;
            out.reserve((data.size() - i) / 4);
            for (; i < data.size(); i += 4) {
                // Assembles one unit from four bytes in the chosen order: without a mark, 00 00 00
                // 41 gives 0x41, "A"; after a little-endian mark the same letter is written 41 00
                // 00 00.
                const char32_t u = little ? char32_t(b[i]) | char32_t(b[i + 1]) << 8 |
                                                char32_t(b[i + 2]) << 16 | char32_t(b[i + 3]) << 24
                                          : char32_t(b[i + 3]) | char32_t(b[i + 2]) << 8 |
                                                char32_t(b[i + 1]) << 16 | char32_t(b[i]) << 24;
                if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return std::nullopt;
                out.append(QString::fromUcs4(&u, 1));
            }
            return out;
        }
        case Encoding::Windows1252: {
            QString out;
            out.reserve(data.size());
            for (const char ch : data) {
                const auto b = static_cast<unsigned char>(ch);
                // Outside 0x80-0x9F a Windows-1252 byte equals its code point, so 0xE9 becomes
                // U+00E9 directly. Inside the range the table decides, and a zero entry refuses
                // the data.
                if (b >= 0x80 && b <= 0x9F) {
                    const char16_t u = kCp1252High[b - 0x80];
                    if (!u) return std::nullopt;
                    out.append(QChar(u));
                } else {
                    out.append(QChar(char16_t(b)));
                }
            }
            return out;
        }
    }
    return std::nullopt;
}

// The order matters. Windows-1252 refuses just five byte values, so tried earlier it would claim
// nearly all input and turn the UTF-8 bytes C3 A9 into two characters instead of "é". A lone byte
// E9 shows the fall-through: it is invalid UTF-8, its length fits neither UTF-16 nor UTF-32, and
// Windows-1252 reads it as "é". Null comes back when the four encodings all refuse.
std::unique_ptr<StringFeed> StringFeed::initWithStringData(const QByteArray& data) {
    for (Encoding e : {Encoding::UTF8, Encoding::UTF16, Encoding::UTF32, Encoding::Windows1252})
        if (auto s = decode(data, e)) return std::unique_ptr<StringFeed>(new StringFeed(*s));
    return nullptr;
}

std::unique_ptr<StringFeed> StringFeed::initWithStringData(const QByteArray& data, Encoding encoding) {
    auto s = decode(data, encoding);
    if (!s) return nullptr;
    return std::unique_ptr<StringFeed>(new StringFeed(*s));
}

// Reading at the end throws instead of returning a null character, so loops test isFinished() or
// compare the offset first.
QChar StringFeed::getCharacter() {
    if (m_offset >= m_text.size())
        throw MPFeedException(kUnderflow, QStringLiteral("No characters are left to read."));
    return m_text.at(m_offset++);
}

QString StringFeed::getString(qsizetype n) {
    // Comparing n with what is left, rather than adding n to the offset, keeps a huge n from
    // overflowing. With 10 characters and offset 7, n = 3 passes and n = 4 throws. The offset is
    // unchanged when it throws.
    if (n < 0 || m_text.size() - m_offset < n)
        throw MPFeedException(kUnderflow,
                              QStringLiteral("Less characters are available than the number specified to read."));
    QString s = m_text.mid(m_offset, n);
    m_offset += n;
    return s;
}

bool StringFeed::stringFollows(const QString& s) const {
    return QStringView(m_text).mid(m_offset).startsWith(s);
}

// Gives the position of the next s at or after the offset, or -1, without moving. The last result
// for each search string is remembered; otherwise a long text with many "<" and no ">" would be
// scanned to its end again for each of them. The memo relies on the text staying unchanged.
qsizetype StringFeed::find(const QString& s) const {
    if (s.isEmpty()) return m_offset;
    Memo& memo = m_memo[s];
    // A remembered result holds while the offset lies between where that search began and what it
    // found. Searched from 5 and found at 20, it answers for offsets 5 to 20; at 21, or after a
    // move back to 4, a new search is needed. A "not found" from 5 holds for all later offsets.
    if (memo.from >= 0 && memo.from <= m_offset && (memo.at < 0 || m_offset <= memo.at)) return memo.at;
    memo.from = m_offset;
    memo.at = m_text.indexOf(s, m_offset);
    return memo.at;
}

// Returns the text before s and moves past s itself. When s does not occur, the offset stays where
// it was, so the caller can try something else.
std::optional<QString> StringFeed::readUntil(const QString& s) {
    const qsizetype at = find(s);
    if (at < 0) return std::nullopt;
    QString out = m_text.mid(m_offset, at - m_offset);
    m_offset = at + s.size();
    return out;
}

bool StringFeed::skipUntil(const QString& s) {
    const qsizetype at = find(s);
    if (at < 0) return false;
    m_offset = at + s.size();
    return true;
}

// Fails without moving if notEncountering occurs before s. For ";" and "&", the text "T &amp;"
// fails because its "&" comes first, while "amp;" gives "amp".
std::optional<QString> StringFeed::readUntil(const QString& s, const QString& notEncountering) {
    const qsizetype at = find(s);
    if (at < 0) return std::nullopt;
    const qsizetype t = find(notEncountering);
    if (t >= 0 && t < at) return std::nullopt;
    return readUntil(s);
}

// The character that ends the read is consumed but not returned. Reaching the end of the text also
// ends the read and is no failure, so a tag holding just a name comes back whole.
QString StringFeed::readUntilCharacterInSet(const CharacterSet& set) {
    QString out;
    while (m_offset < m_text.size()) {
        const QChar c = m_text.at(m_offset++);
        if (set(c)) break;
        out.append(c);
    }
    return out;
}

void StringFeed::skipUntilCharacterInSet(const CharacterSet& set) {
    while (m_offset < m_text.size())
        if (set(m_text.at(m_offset++))) break;
}

// Stops in front of the first character outside the set, unlike the two methods above, which step
// over the character they stop at.
void StringFeed::consumeCharactersInSet(const CharacterSet& set) {
    while (m_offset < m_text.size() && set(m_text.at(m_offset))) ++m_offset;
}

// An offset equal to the length is valid and means finished; parse() sets it when a run of plain
// text reaches the end of the document.
void StringFeed::setOffset(qsizetype n) {
    if (n < 0 || n > m_text.size())
        throw MPFeedException(kUnderflow, QStringLiteral("The given offset exceeds the bounds of the buffer"));
    m_offset = n;
}

// Goes back to the last pushed offset, whereas skipOffset drops that offset and keeps the current
// position. Each push needs exactly one of the two, or a later restore would return to the wrong
// place.
void StringFeed::restoreOffset() {
    if (m_stack.empty()) throw MPFeedException(kStackEmpty, QStringLiteral("Cannot pop from empty stack."));
    m_offset = m_stack.back();
    m_stack.pop_back();
}

void StringFeed::skipOffset() {
    if (m_stack.empty()) throw MPFeedException(kStackEmpty, QStringLiteral("Cannot pop from empty stack."));
    m_stack.pop_back();
}

// ---- MPHTMLParser ----

std::unique_ptr<MPHTMLParser> MPHTMLParser::initWithDocumentData(const QByteArray& data) {
    auto feed = StringFeed::initWithStringData(data);
    if (!feed) return nullptr;
    return std::unique_ptr<MPHTMLParser>(new MPHTMLParser(std::move(feed)));
}

std::unique_ptr<MPHTMLParser> MPHTMLParser::initWithDocumentString(const QString& string) {
    auto feed = StringFeed::initWithString(string);
    if (!feed) return nullptr;
    return std::unique_ptr<MPHTMLParser>(new MPHTMLParser(std::move(feed)));
}

// Rewinds and clears the buffer first, so a run does not depend on where the feed stood before.
// Text and decoded entities gather in m_plainBuffer until a tag is reported or the input ends. An
// "&" or "<" that starts nothing recognisable is kept as ordinary text.
void MPHTMLParser::parse() {
    m_feed->setOffset(0);
    m_plainBuffer.clear();
    while (!m_feed->isFinished()) {
        const QChar c = m_feed->getCharacter();
        if (c == QLatin1Char('&')) {
            // Saved after the "&" was read, so a failed attempt resumes just behind it. In "a &
            // b;" the code " b" is unknown, the feed returns to the space, and the "&" is added as
            // text.
            m_feed->pushCurrentOffset();
            if (encounteredEscapeStart()) {
                m_feed->skipOffset();
            } else {
                m_feed->restoreOffset();
                m_plainBuffer.append(c);
            }
        } else if (c == QLatin1Char('<')) {
            m_feed->pushCurrentOffset();
            if (encounteredTagStart()) {
                m_feed->skipOffset();
            } else {
                m_feed->restoreOffset();
                m_plainBuffer.append(c);
            }
        } else {
            // The run of plain text up to the next "&" or "<" goes in at once.
            const QString& text = m_feed->feedString();
            // The first character of the run has already been read, hence the step back by one.
            const qsizetype start = m_feed->offset() - 1;
            qsizetype end = m_feed->offset();
            while (end < text.size() && text.at(end) != QLatin1Char('&') && text.at(end) != QLatin1Char('<'))
                ++end;
            m_plainBuffer.append(QStringView(text).mid(start, end - start));
            m_feed->setOffset(end);
        }
    }
    // Text behind the last tag has no following tag to flush it.
    if (!m_plainBuffer.isEmpty()) delegateInformText();
}

// Called with the feed just behind "<". True means the markup was consumed; on false the feed may
// have moved, and parse() restores it and keeps the "<" as text.
bool MPHTMLParser::encounteredTagStart() {
    StringFeed& f = *m_feed;
    if (f.isFinished()) return false;
    if (f.stringFollows(QStringLiteral("/"))) {
        f.getCharacter();
        // Refusing a "<" before the ">" keeps an unfinished tag from swallowing the one after it:
        // in "</b <i>" the first "<" becomes text and "<i>" is still read as a tag.
        auto text = f.readUntil(QStringLiteral(">"), QStringLiteral("<"));
        if (!text) return false;
        QString name = *text;
        qsizetype a = 0, b = name.size();
        while (a < b && isSpaceOrTab(name.at(a))) ++a;
        while (b > a && isSpaceOrTab(name.at(b - 1))) --b;
        name = name.mid(a, b - a);
        if (name.isEmpty()) return false;
        // What follows the name in an end tag is dropped, so "</p x>" ends p.
        const qsizetype cut = std::find_if(name.begin(), name.end(), isSpaceOrTab) - name.begin();
        name.truncate(cut);
        if (name.isEmpty()) return false;
        delegateInformElementEnd(name);
        return true;
    }
    // Comments are tested before the general "!" case, which would stop at the first ">" inside
    // them. These three forms are skipped without telling the delegate, so the text buffer is not
    // flushed and "a<!-- x -->b" arrives as the single text "ab". Without its closing mark the
    // construct fails and its "<" is kept as text.
    if (f.stringFollows(QStringLiteral("!--"))) return f.skipUntil(QStringLiteral("-->"));
    if (f.stringFollows(QStringLiteral("!"))) return f.skipUntil(QStringLiteral(">"));
    if (f.stringFollows(QStringLiteral("?"))) return f.skipUntil(QStringLiteral("?>"));
    auto text = f.readUntil(QStringLiteral(">"), QStringLiteral("<"));
    if (!text) return false;
    return readElementAndCallback(*text);
}

// Splits the text between "<" and ">" into a name and attributes, then reports the element. Text
// that begins with white space has an empty name and is refused, which leaves "1 < 2 > 0" as plain
// text.
bool MPHTMLParser::readElementAndCallback(const QString& tagText) {
    if (tagText.isEmpty()) return false;
    auto feed = StringFeed::initWithString(tagText);
    QString name = feed->readUntilCharacterInSet(isWhiteOrLineEnd);
    // "<br/>" names the br element.
    if (name.endsWith(QLatin1Char('/'))) name.chop(1);
    if (name.isEmpty()) return false;
    QList<QPair<QString, QString>> attributes;
    while (true) {
        feed->consumeCharactersInSet(isWhiteOrLineEnd);
        if (feed->isFinished()) break;
        auto key = feed->readUntil(QStringLiteral("="));
        // An incomplete attribute ends the loop but not the element: it is still reported with the
        // attributes read so far. The "/" of a self-closing tag ends the loop here too, as no "="
        // follows it.
        if (!key) break;
        if (!feed->skipUntil(QStringLiteral("\""))) break;
        auto value = feed->readUntil(QStringLiteral("\""));
        if (!value) break;
        const QString unescaped = unescapeAttributeString(*value);
        // A repeated name keeps its first position and takes the last value: x="1" y="2" x="3"
        // gives x=3, y=2. The comparison here is exact, including case.
        auto it = std::find_if(attributes.begin(), attributes.end(),
                               [&](const auto& p) { return p.first == *key; });
        if (it != attributes.end()) it->second = unescaped;
        else attributes.append({*key, unescaped});
    }
    delegateInformElementStart(name, attributes);
    // A closing "/" makes the element end at once, so "<br/>" and "<br />" report a start followed
    // by an end.
    QString trimmed = tagText;
    while (!trimmed.isEmpty() && isWhiteOrLineEnd(trimmed.back())) trimmed.chop(1);
    if (trimmed.endsWith(QLatin1Char('/'))) delegateInformElementEnd(name);
    return true;
}

// Expects the feed just behind "&". For an unknown code the feed has already moved past the ";",
// so callers save the offset beforehand and restore it on nullopt. The result is a string because
// a code point above 0xFFFF takes two QChars, as "&#128512;" does.
std::optional<QString> MPHTMLParser::readAndUnescapeNext(StringFeed& feed) {
    auto code = feed.readUntil(QStringLiteral(";"), QStringLiteral("&"));
    if (!code) return std::nullopt;
    const char32_t c = delegateGetEscapeValue(*code);
    if (!c) return std::nullopt;
    return QString::fromUcs4(&c, 1);
}

bool MPHTMLParser::encounteredEscapeStart() {
    auto s = readAndUnescapeNext(*m_feed);
    if (!s) return false;
    m_plainBuffer.append(*s);
    return true;
}

// Makes a single pass and does not look at its own output again, so "&amp;lt;" becomes "&lt;" and
// not "<". An "&" that starts no known entity stays as it is.
QString MPHTMLParser::unescapeAttributeString(const QString& value) {
    if (!value.contains(QLatin1Char('&'))) return value;
    auto feed = StringFeed::initWithString(value);
    QString out;
    while (!feed->isFinished()) {
        const QChar c = feed->getCharacter();
        if (c != QLatin1Char('&')) {
            out.append(c);
            continue;
        }
        feed->pushCurrentOffset();
        if (auto s = readAndUnescapeNext(*feed)) {
            feed->skipOffset();
            out.append(*s);
        } else {
            feed->restoreOffset();
            out.append(c);
        }
    }
    return out;
}

// Strips line ends from both ends, then reduces each run of white space to its first character.
// "\n  Hello \n world\n" becomes " Hello world": the spaces at the ends are shortened, not
// removed, so words in neighbouring elements stay apart. Text of white space alone gives nullopt,
// which keeps the indentation between tags out of the tree.
std::optional<QString> MPHTMLParser::cleanedText(const QString& text) {
    qsizetype a = 0, b = text.size();
    while (a < b && isLineEnd(text.at(a))) ++a;
    while (b > a && isLineEnd(text.at(b - 1))) --b;
    QString out;
    out.reserve(b - a);
    bool inRun = false;
    bool allBlank = true;
    for (qsizetype i = a; i < b; ++i) {
        const QChar c = text.at(i);
        if (isWhiteOrLineEnd(c)) {
            if (!inRun) out.append(c);
            inRun = true;
        } else {
            out.append(c);
            inRun = false;
            allBlank = false;
        }
    }
    // A single character counts as text too: "<b>x</b>" holds the letter x.
    if (out.isEmpty() || allBlank) return std::nullopt;
    return out;
}

void MPHTMLParser::delegateInformText() {
    // The buffer is emptied before the delegate is called, and also when there is none, so text
    // does not carry over into the next report.
    const QString raw = std::exchange(m_plainBuffer, QString());
    if (!m_delegate) return;
    if (auto text = cleanedText(raw)) m_delegate->htmlParserDidEncounterPlainText(this, *text);
}

void MPHTMLParser::delegateInformElementStart(const QString& name,
                                              const QList<QPair<QString, QString>>& attrs) {
    // Pending text goes out before the tag to keep document order: "a<b>c</b>" reports text a,
    // start b, text c, end b.
    if (!m_plainBuffer.isEmpty()) delegateInformText();
    if (m_delegate) m_delegate->htmlParserDidStartElement(this, name, attrs);
}

void MPHTMLParser::delegateInformElementEnd(const QString& name) {
    if (!m_plainBuffer.isEmpty()) delegateInformText();
    if (m_delegate) m_delegate->htmlParserDidEndElement(this, name);
}

// Zero stands for "no such entity", and it is also the answer when no delegate is set.
char32_t MPHTMLParser::delegateGetEscapeValue(const QString& code) {
    return m_delegate ? m_delegate->htmlParserCharacterForEscapeCode(this, code) : 0;
}

// ---- MPHTMLAttributes ----

std::unique_ptr<MPHTMLAttributes> MPHTMLAttributes::initWithAttributeDict(
    const QList<QPair<QString, QString>>& attributes) {
    // Gives null rather than a partial list when compareName finds two of the names equal, so
    // names in a returned list are distinct by that comparison.
    auto list = std::make_unique<MPHTMLAttributes>();
    for (const auto& [name, value] : attributes) {
        if (list->attributeForName(name)) return nullptr;
        list->m_attributes.emplace_back(name, value);
    }
    return list;
}

const MPHTMLAttribute* MPHTMLAttributes::attributeForName(const QString& name) const {
    for (const MPHTMLAttribute& a : m_attributes)
        if (a.compareName(name)) return &a;
    return nullptr;
}

void MPHTMLAttributes::removeAttributeForName(const QString& name) {
    std::erase_if(m_attributes, [&](const MPHTMLAttribute& a) { return a.compareName(name); });
}

// Replacing a value moves the attribute to the end of the list, which shows in attributeNames()
// and dictionaryRepresentation().
void MPHTMLAttributes::setValueForAttributeName(const QString& value, const QString& name) {
    removeAttributeForName(name);
    m_attributes.emplace_back(name, value);
}

QStringList MPHTMLAttributes::attributeNames() const {
    QStringList names;
    for (const MPHTMLAttribute& a : m_attributes) names << a.attributeName();
    return names;
}

QList<QPair<QString, QString>> MPHTMLAttributes::dictionaryRepresentation() const {
    QList<QPair<QString, QString>> out;
    for (const MPHTMLAttribute& a : m_attributes) out.append({a.attributeName(), a.attributeValue()});
    return out;
}

// Looks for name as a whole word in the attribute's value, ignoring case: class="Note big" holds
// "note" but not "not". A missing attribute holds no words.
bool MPHTMLAttributes::wordIn(const QString& attribute, const QString& name) const {
    const MPHTMLAttribute* a = attributeForName(attribute);
    if (!a) return false;
    static const QRegularExpression blanks(QStringLiteral("[ \t]"));
    const QStringList words = a->attributeValue().split(blanks, Qt::SkipEmptyParts);
    return std::any_of(words.begin(), words.end(),
                       [&](const QString& w) { return w.compare(name, Qt::CaseInsensitive) == 0; });
}

bool MPHTMLAttributes::cssMatchesClass(const QString& name) const {
    return wordIn(QStringLiteral("class"), name);
}

bool MPHTMLAttributes::cssMatchesID(const QString& name) const {
    return wordIn(QStringLiteral("id"), name);
}

// Looks at what follows the "#" or, failing that, the "."; the part before it is not compared, so
// "div.note" asks for the class note. A selector with neither character matches nothing.
bool MPHTMLAttributes::cssMatchesSelector(const QString& selector) const {
    const qsizetype hash = selector.indexOf(QLatin1Char('#'));
    if (hash >= 0) return cssMatchesID(selector.mid(hash + 1));
    const qsizetype dot = selector.indexOf(QLatin1Char('.'));
    if (dot >= 0) return cssMatchesClass(selector.mid(dot + 1));
    return false;
}

// ---- MPHTMLElement ----

MPHTMLElement::MPHTMLElement(QString name, std::unique_ptr<MPHTMLAttributes> attributes)
    : m_name(std::move(name)), m_attributes(std::move(attributes)) {}

MPHTMLElement::~MPHTMLElement() {
    // Deep trees (unclosed tags) are taken apart without recursion.
    std::vector<std::unique_ptr<MPHTMLNode>> pending = std::move(m_children);
    while (!pending.empty()) {
        std::unique_ptr<MPHTMLNode> node = std::move(pending.back());
        pending.pop_back();
        // The node's children move to the pending list before the node is destroyed at the end of
        // this pass. Its own destructor then finds just empty pointers, so the call depth stays
        // constant however deep the tree is.
        if (auto* e = dynamic_cast<MPHTMLElement*>(node.get()))
            for (auto& c : e->m_children) pending.push_back(std::move(c));
    }
}

MPHTMLNode* MPHTMLElement::childAtIndex(qsizetype index) const {
    if (index < 0 || index >= qsizetype(m_children.size()))
        throw std::out_of_range("MPHTMLElement childAtIndex: index beyond bounds");
    return m_children[size_t(index)].get();
}

QList<MPHTMLElement*> MPHTMLElement::childElementsWithName(const QString& name) const {
    return childElementsMatching([&](const MPHTMLElement& e) { return e.compareName(name); });
}

// Looks at direct children, not deeper descendants, and passes over text nodes. The pointers
// returned stay owned by this element.
QList<MPHTMLElement*> MPHTMLElement::childElementsMatching(
    const std::function<bool(const MPHTMLElement&)>& predicate) const {
    QList<MPHTMLElement*> out;
    for (const auto& c : m_children)
        if (auto* e = dynamic_cast<MPHTMLElement*>(c.get()); e && predicate(*e)) out << e;
    return out;
}

QString MPHTMLElement::stringValue() const {
    QString out;
    // Depth first without recursion: the stack holds (element, next child index).
    std::vector<std::pair<const MPHTMLElement*, size_t>> stack{{this, 0}};
    while (!stack.empty()) {
        // These are references into the stack's last entry, which push_back may invalidate. The
        // index is therefore advanced before a child element is pushed, and neither name is used
        // after that.
        auto& [element, index] = stack.back();
        if (index >= element->m_children.size()) {
            stack.pop_back();
            continue;
        }
        const MPHTMLNode* child = element->m_children[index++].get();
        if (auto* e = dynamic_cast<const MPHTMLElement*>(child)) stack.push_back({e, 0});
        else out += child->stringValue();
    }
    return out;
}

// Takes ownership and sets the parent link that closing elements depends on. The returned pointer
// stays valid as the list grows, because the list holds pointers and not the nodes themselves.
MPHTMLNode* MPHTMLElement::appendChild(std::unique_ptr<MPHTMLNode> child) {
    child->setParentNode(this);
    m_children.push_back(std::move(child));
    return m_children.back().get();
}

// Hands ownership to the caller and clears the parent link, so the node no longer refers to an
// element that may be destroyed before it. An index out of range throws from at().
std::unique_ptr<MPHTMLNode> MPHTMLElement::takeChild(qsizetype index) {
    auto node = std::move(m_children.at(size_t(index)));
    m_children.erase(m_children.begin() + index);
    node->setParentNode(nullptr);
    return node;
}

// ---- MPHTMLDocument ----

std::unique_ptr<MPHTMLDocument> MPHTMLDocument::initWithDocumentData(const QByteArray& data, int flags) {
    auto parser = MPHTMLParser::initWithDocumentData(data);
    if (!parser) return nullptr;
    std::unique_ptr<MPHTMLDocument> doc(new MPHTMLDocument);
    doc->m_parser = std::move(parser);
    doc->beginParsing(flags);
    return doc;
}

std::unique_ptr<MPHTMLDocument> MPHTMLDocument::initWithDocumentString(const QString& string, int flags) {
    auto parser = MPHTMLParser::initWithDocumentString(string);
    if (!parser) return nullptr;
    std::unique_ptr<MPHTMLDocument> doc(new MPHTMLDocument);
    doc->m_parser = std::move(parser);
    doc->beginParsing(flags);
    return doc;
}

// Parses under an unnamed root, so that input with several top-level nodes has one parent. If a
// single element is all there is, it replaces that root: "<p>a</p>" gives p as the root, while
// "<p>a</p><p>b</p>" keeps the unnamed one with two children.
void MPHTMLDocument::beginParsing(int flags) {
    m_flags = flags;
    m_root = std::make_unique<MPHTMLElement>(QString(), std::make_unique<MPHTMLAttributes>());
    m_current = m_root.get();
    m_parser->setDelegate(this);
    m_parser->parse();
    if (m_root->numberOfChildren() == 1 && dynamic_cast<MPHTMLElement*>(m_root->childAtIndex(0))) {
        // The element is detached before reset() destroys the old root, which would otherwise
        // destroy it as well. m_current is then set again because it may still point to the old
        // root.
        std::unique_ptr<MPHTMLNode> only = m_root->takeChild(0);
        m_root.reset(static_cast<MPHTMLElement*>(only.release()));
        m_current = m_root.get();
    }
}

// Circumstance 1 is just after the tag's own start, 2 the arrival of another start tag, 3 an end
// tag of that name. A row applies from its threshold upwards: br closes right after its start,
// while link stays open until the next start tag, and the end tags of all five are covered.
bool MPHTMLDocument::isAutocloseTag(const QString& name, int circumstance) {
    struct Row {
        const char* tag;
        int threshold;
    };
    static constexpr Row rows[] = {{"br", 1}, {"hr", 1}, {"meta", 1}, {"img", 1}, {"link", 2}};
    for (const Row& r : rows)
        if (name.compare(QLatin1String(r.tag), Qt::CaseInsensitive) == 0) return r.threshold <= circumstance;
    return false;
}

void MPHTMLDocument::closeCurrentElement() {
    // The root has no parent, so m_current stays on it and does not become null.
    if (m_current && m_current->parentNode()) m_current = m_current->parentNode();
}

void MPHTMLDocument::pushCurrentElement(std::unique_ptr<MPHTMLElement> element) {
    m_current = static_cast<MPHTMLElement*>(m_current->appendChild(std::move(element)));
}

void MPHTMLDocument::htmlParserDidStartElement(MPHTMLParser*, const QString& name,
                                               const QList<QPair<QString, QString>>& attributes) {
    const bool autoClose = m_flags & AutoClose;
    // Closes an element such as link that is still open from before, so that the new element
    // becomes its sibling and not its child.
    if (autoClose && m_current->parentNode() && isAutocloseTag(m_current->elementName(), 2))
        closeCurrentElement();
    pushCurrentElement(std::make_unique<MPHTMLElement>(name, MPHTMLAttributes::initWithAttributeDict(attributes)));
    if (autoClose && isAutocloseTag(name, 1)) closeCurrentElement();
}

void MPHTMLDocument::htmlParserDidEndElement(MPHTMLParser*, const QString& name) {
    // These elements are closed by the start-tag rules; acting on "</br>" as well could close an
    // outer element of the same name.
    if ((m_flags & AutoClose) && isAutocloseTag(name, 3)) return;
    // Finds the nearest open element of that name and closes it with everything still open inside:
    // after "<b><i>x</b>" both i and b are closed. An end tag that matches nothing is ignored, and
    // the root is not closed because it has no parent.
    for (MPHTMLElement* e = m_current; e; e = e->parentNode()) {
        if (e->parentNode() && e->compareName(name)) {
            m_current = e->parentNode();
            return;
        }
    }
}

void MPHTMLDocument::htmlParserDidEncounterPlainText(MPHTMLParser*, const QString& text) {
    m_current->appendChild(std::make_unique<MPHTMLTextNode>(text));
}

char32_t MPHTMLDocument::htmlParserCharacterForEscapeCode(MPHTMLParser*, const QString& code) {
    // Zero can stand for "unknown" because characterForEntity refuses "&#0;" and has no entity
    // with that value.
    return characterForEntity(code).value_or(0);
}

std::optional<char32_t> MPHTMLDocument::characterForEntity(const QString& code) {
    // Answered ahead of the table, so the table's own nbsp entry is not reached by a lookup.
    if (code == QLatin1String("nbsp")) return U' ';
    if (code.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const bool hex = code.size() > 1 && (code.at(1) == QLatin1Char('x') || code.at(1) == QLatin1Char('X'));
        // Skips "#" or "#x": "#65" and "#x41" both give 65, "A". At most eight digits are
        // accepted, and zero, surrogates and values above 0x10FFFF are refused, so the result can
        // be turned into a string.
        const QString digits = code.mid(hex ? 2 : 1);
        if (digits.isEmpty() || digits.size() > 8) return std::nullopt;
        const uint v = digits.toUInt(&ok, hex ? 16 : 10);
        if (!ok || v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
        return char32_t(v);
    }
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> t;
        const char* latin1[] = {
            "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect", "uml", "copy",
            "ordf", "laquo", "not", "shy", "reg", "macr", "deg", "plusmn", "sup2", "sup3",
            "acute", "micro", "para", "middot", "cedil", "sup1", "ordm", "raquo", "frac14",
            "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc", "Atilde", "Auml", "Aring",
            "AElig", "Ccedil", "Egrave", "Eacute", "Ecirc", "Euml", "Igrave", "Iacute", "Icirc",
            "Iuml", "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml", "times",
            "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN", "szlig", "agrave",
            "aacute", "acirc", "atilde", "auml", "aring", "aelig", "ccedil", "egrave", "eacute",
            "ecirc", "euml", "igrave", "iacute", "icirc", "iuml", "eth", "ntilde", "ograve",
            "oacute", "ocirc", "otilde", "ouml", "divide", "oslash", "ugrave", "uacute", "ucirc",
            "uuml", "yacute", "thorn", "yuml"};
        // The code points follow from the position in the list, starting at 160: copy is the tenth
        // name and gets 169. Inserting, removing or reordering a name would shift the ones behind
        // it, which is why nbsp must stay in front although it is answered earlier.
        char32_t cp = 160;
        for (const char* name : latin1) t.insert(QLatin1String(name), cp++);
        const std::pair<const char*, char32_t> others[] = {
            {"quot", 34}, {"amp", 38}, {"apos", 39}, {"lt", 60}, {"gt", 62}, {"OElig", 338},
            {"oelig", 339}, {"Scaron", 352}, {"scaron", 353}, {"Yuml", 376}, {"fnof", 402},
            {"circ", 710}, {"tilde", 732}, {"ensp", 8194}, {"emsp", 8195}, {"thinsp", 8201},
            {"zwnj", 8204}, {"zwj", 8205}, {"lrm", 8206}, {"rlm", 8207}, {"ndash", 8211},
            {"mdash", 8212}, {"lsquo", 8216}, {"rsquo", 8217}, {"sbquo", 8218}, {"ldquo", 8220},
            {"rdquo", 8221}, {"bdquo", 8222}, {"dagger", 8224}, {"Dagger", 8225}, {"bull", 8226},
            {"hellip", 8230}, {"permil", 8240}, {"prime", 8242}, {"Prime", 8243},
            {"lsaquo", 8249}, {"rsaquo", 8250}, {"oline", 8254}, {"frasl", 8260}, {"euro", 8364},
            {"trade", 8482}, {"larr", 8592}, {"uarr", 8593}, {"rarr", 8594}, {"darr", 8595},
            {"harr", 8596}, {"minus", 8722}, {"infin", 8734}, {"asymp", 8776}, {"ne", 8800},
            {"le", 8804}, {"ge", 8805}};
        for (const auto& [name, c] : others) t.insert(QLatin1String(name), c);
        return t;
    }();
    // The lookup respects case, since Agrave and agrave are different characters.
    auto it = table.find(code);
    if (it == table.end()) return std::nullopt;
    return *it;
}
