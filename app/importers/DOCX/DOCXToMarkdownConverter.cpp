/*
 * Turns a Word document, which is a zip archive of XML parts, into Markdown and a folder of
 * pictures. One converter object is also the event handler for the XML reader: m_part says which
 * part is being read, and the callbacks pass each event to that part's handler. Notes,
 * relationships, comments and numbering are read into lookup tables before the main body, whose
 * events build m_markdown; the styles part is read only when a style name is first asked for. The
 * inflated bytes count against shared budgets, and passing one ends the conversion with an error.
 * A damaged main part gets a second reading after libxml2 has repaired it, and what was left out
 * is told in the result's notice.
 */
#include "app/importers/DOCX/DOCXToMarkdownConverter.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QDir>
#include <climits>
#include <utility>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <QRegularExpression>

#include "app/document/TWZipReader.h"
#include "app/document/VTLongImport.h"
#include "app/importers/DOCX/DOCXToMarkdownConverterState.h"
#include "app/importers/Scrivener/ScrivenerImporter.h"
#include "app/processing/Metadata.h"
#include "platform/core/Log.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

using importers::XMLAttributes;
using webimport::attributeValue;

namespace {

const QString kDocumentPart = QStringLiteral("word/document.xml");

// Goes with error code 1: the main part is absent or empty, its entry was refused, or the archive
// did not open.
QString messageForCode1() {
    return QStringLiteral("Could not extract word/document.xml from DOCX.");
}
// Goes with code 2 when there are no repaired bytes to read: the part had a DOCTYPE, was over
// maxRepairSize, or gave libxml2 nothing to recover.
QString parseMessage() {
    return QStringLiteral(
        "Could not parse the Word document XML. The file may be corrupted or use unsupported "
        "content.");
}
// Also code 2, but for a part that was repaired and whose second reading failed as well.
QString repairMessage() {
    return QStringLiteral(
        "Could not read this Word document after attempting to repair its XML. Try re-saving "
        "the file in Word, or export as Markdown or RTF.");
}

// A registered boolean default; its registered value where the application has not
// registered its defaults (tests, tools).
bool boolDefault(const char* key, bool registered) {
    const platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    const QString k = QString::fromLatin1(key);
    // A null object tells a key that was never set from one stored as false.
    if (d.objectForKey(k).isNull()) return registered;
    return d.boolForKey(k);
}

bool isBlankLineChar(QChar c) {
    // The line feed is not in the list because normalizedMarkdown has already split the text at
    // it. Other characters, a carriage return or a no-break space among them, make a line count as
    // written.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\f') ||
           c == QLatin1Char('\v');
}

QString trimmedText(const QString& s) { return s.trimmed(); }

// Removes a folder and what it holds; a symbolic link standing there is removed itself.
void removeFolder(const QString& path) {
    const QFileInfo info(path);
    // Has to come before exists(), which follows the link: a link whose target is gone would be
    // reported as absent and stay where it is.
    if (info.isSymLink()) {
        QFile::remove(path);
        return;
    }
    if (info.exists()) QDir(path).removeRecursively();
}

// Recovers a damaged part with libxml2: recover, no network, huge; a DOCTYPE stops it (the
// caller has refused one already, this guards what the first reading did not reach).
QByteArray repairedXML(const QByteArray& data) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) return {};
    // libxml2 hands these callbacks its parser context as the first argument, so the lambdas need
    // no capture and can stand as plain C function pointers.
    ctxt->sax->internalSubset = [](void* c, const xmlChar*, const xmlChar*, const xmlChar*) {
        xmlStopParser(static_cast<xmlParserCtxtPtr>(c));
    };
    ctxt->sax->entityDecl = [](void* c, const xmlChar*, int, const xmlChar*, const xmlChar*,
                               xmlChar*) { xmlStopParser(static_cast<xmlParserCtxtPtr>(c)); };
    // 526337: XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_HUGE.
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, data.constData(), int(data.size()), "document.xml",
                                      nullptr,
                                      XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_HUGE |
                                          XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // The context does not own the tree it built; the document lives on and is freed separately
    // below.
    xmlFreeParserCtxt(ctxt);
    if (!doc) return {};
    QByteArray out;
    // Recovery can give a document without a root element; the empty result then counts as a
    // failed repair.
    if (xmlDocGetRootElement(doc)) {
        xmlChar* bytes = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc, &bytes, &size);
        // Copies the bytes, since libxml2 allocated the buffer and it is released with xmlFree on
        // the next line.
        if (bytes && size > 0) out = QByteArray(reinterpret_cast<const char*>(bytes), size);
        xmlFree(bytes);
    }
    xmlFreeDoc(doc);
    return out;
}

// Whether xml[at] == '&' starts a reference: "&name;", "&#digits;" or "&#xhex;" (names are
// short; the look stops after 64 bytes).
bool startsReference(const QByteArray& xml, qsizetype at) {
    qsizetype i = at + 1;
    // Bounds both the look ahead and the at() calls, so an "&" near the end of the data reads
    // nothing past it.
    const qsizetype end = std::min<qsizetype>(xml.size(), at + 64);
    const auto isAsciiDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isHex = [&](char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    // Bytes from 0x80 up count as name characters, so names with UTF-8 letters pass without being
    // decoded.
    const auto isNameChar = [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isAsciiDigit(c) || c == '_' || c == ':' ||
               c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
    };
    if (i < end && xml.at(i) == '#') {
        ++i;
        const bool hex = i < end && (xml.at(i) == 'x' || xml.at(i) == 'X');
        if (hex) ++i;
        const qsizetype digits = i;
        while (i < end && (hex ? isHex(xml.at(i)) : isAsciiDigit(xml.at(i)))) ++i;
        // At least one digit and the closing semicolon are needed: "&#65;" passes, "&#;" and
        // "&#x;" do not.
        return i > digits && i < end && xml.at(i) == ';';
    }
    const qsizetype name = i;
    // An XML name cannot begin with a digit, "-" or ".", so "&1;" is a bare ampersand. In "Fish &
    // chips" the space ends the name at length zero, which the last line also answers with false.
    if (i >= end || isAsciiDigit(xml.at(i)) || xml.at(i) == '-' || xml.at(i) == '.') return false;
    while (i < end && isNameChar(xml.at(i))) ++i;
    return i > name && i < end && xml.at(i) == ';';
}

// A damaged part's "&" that starts no reference ("Fish & chips") as "&amp;": libxml2's
// repair drops the character.
QByteArray withBareAmpersandsEscaped(const QByteArray& xml) {
    // Most of the cost is the byte-by-byte copy below; data without an ampersand is returned as it
    // came.
    if (!xml.contains('&')) return xml;
    QByteArray out;
    out.reserve(xml.size() + 64);
    for (qsizetype i = 0; i < xml.size(); ++i) {
        if (xml.at(i) == '&' && !startsReference(xml, i)) out += "&amp;";
        else out += xml.at(i);
    }
    return out;
}

// The text runs ("w:t" elements) written in a main part, for what its repair may have lost:
// libxml2 ends a recovered document at some damage (an unclosed comment, say).
qsizetype textRunCount(const QByteArray& xml) {
    qsizetype count = 0;
    for (qsizetype at = xml.indexOf("<w:t"); at >= 0; at = xml.indexOf("<w:t", at + 4)) {
        // The four characters searched for also begin w:tab and w:tbl, so the next character
        // decides: only the end of the tag, a slash or white space makes it a w:t. The slash
        // matters because an empty element may be written in its short form after the repair and
        // must count on both sides.
        const char next = at + 4 < xml.size() ? xml.at(at + 4) : '\0';
        if (next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\n' || next == '\r') ++count;
    }
    return count;
}

}  // namespace

// ---- styles part

void DOCXStyleParserDelegate::didStartElement(const QString& name, const XMLAttributes& a) {
    if (name == QLatin1String("w:style")) {
        // Only paragraph styles set currentStyleId, so the w:name of a character or table style
        // finds it empty and is passed over.
        if (attributeValue(a, QStringLiteral("w:type")) == QStringLiteral("paragraph"))
            currentStyleId = attributeValue(a, QStringLiteral("w:styleId"));
    } else if (name == QLatin1String("w:name") && currentStyleId) {
        if (const auto v = attributeValue(a, QStringLiteral("w:val")))
            styleIdToName.insert(*currentStyleId, *v);
    }
}

void DOCXStyleParserDelegate::didEndElement(const QString& name) {
    // Closes the scope of the style id; without it a w:name in a later style of another type would
    // overwrite this style's name.
    if (name == QLatin1String("w:style")) currentStyleId.reset();
}

// ---- converter

DOCXToMarkdownConverter::DOCXToMarkdownConverter() : m_s(std::make_unique<BodyState>()) {
    DDLogInfo(QStringLiteral("DOCXToMarkdownConverter init: %1")
                  .arg(quintptr(this), 0, 16));
}

// Defined here, where BodyState is a complete type, as the unique_ptr that holds it needs for
// deletion.
DOCXToMarkdownConverter::~DOCXToMarkdownConverter() = default;

// The folder name is made from the document's path. convertDocxAtPath empties this folder at each
// run, so nothing that must outlive a conversion may be put in it.
QString DOCXToMarkdownConverter::assetFolderForDocumentPath(const QString& path) {
    const QString watchers = QDir(platform::cacheFolder()).filePath(QStringLiteral("Watchers"));
    return QDir(watchers).filePath(
        QStringLiteral("docx-") + ScrivenerImporter::stableAssetDirectoryIDForProjectPath(path));
}

// Uses a new converter for each call, so no state passes from one document to the next. On failure
// only the error is filled in; assetPath keeps its default, as the folder has been removed by
// then.
VTDocxConversion DOCXToMarkdownConverter::docxConversionAtPath(const QString& path) {
    DOCXToMarkdownConverter converter;
    VTDocxConversion conversion;
    QString assets;
    if (auto result = converter.convertDocxAtPath(path, &conversion.error, &assets)) {
        conversion.markdown = result->markdown;
        conversion.assetPath = result->assetPath;
        conversion.notice = result->notice;
    }
    return conversion;
}

namespace {

// Word documents open through this converter from the program's start.
const bool g_docxConverterInstalled = [] {
    // Runs while the program's static objects are set up; the bool exists only to give that step
    // something to initialise. The order of such steps across source files is not defined, so
    // nothing here may rely on another file's static objects.
    VTPipelineSourceServices services;
    services.convertDocxAtPath = DOCXToMarkdownConverter::docxConversionAtPath;
    VTPipelineSourceServices::installDefaults(services);
    return true;
}();

}  // namespace

// Gives the inflated bytes of one entry, or nothing when it is absent, empty or refused. Callers
// cannot tell these apart from the result alone; m_inflationCapPassed says whether the document's
// budget was the cause. Once that flag is set, nothing more is inflated.
std::optional<QByteArray> DOCXToMarkdownConverter::extractPart(const QString& name, bool picture) {
    if (!m_zipFile || !m_entryNames.contains(name) || m_inflationCapPassed) return std::nullopt;
    // The entry may inflate to its own cap, and no further than the document's remaining room:
    // the reader stops inflating there.
    const qint64 ownCap = picture ? m_limits.maxMediaSize : m_limits.maxPartSize;
    // Pictures draw on the total budget alone, XML parts on the total and on their own. With a
    // total of 100, 70 used, and 40 of a part budget of 60 used, a part has min(30, 20) = 20 left
    // and a picture 30.
    qint64 room = m_limits.maxTotalSize - m_inflatedBytes;
    if (!picture) room = std::min(room, m_limits.maxTotalPartSize - m_inflatedPartBytes);
    // Keeps the limit handed to the reader from going below zero.
    room = std::max<qint64>(room, 0);
    TWZipReader::Limits limits = m_zipFile->limits();
    limits.maxEntrySize = std::min(ownCap, room);
    m_zipFile->setLimits(limits);
    std::optional<QByteArray> data = m_zipFile->extractFile(name);
    // The reader gives nothing for an entry it refused, as for an empty one.
    if (!data || data->isEmpty()) {
        // With less room than the entry's own cap, the document's budget was the tighter bound,
        // and the whole conversion is given up. Otherwise only this entry was over its own cap and
        // the caller goes on without it.
        if (room < ownCap) {
            m_inflationCapPassed = true;
            DDLogError(QStringLiteral("DOCX: %1 does not fit into what one document may inflate").arg(name));
        }
        return std::nullopt;
    }
    // The reader grows its buffer as it inflates; a large part is held while it is read.
    data->squeeze();
    // Counted after inflating, from the real size and not from what the archive states; a refused
    // entry adds nothing.
    m_inflatedBytes += data->size();
    if (!picture) m_inflatedPartBytes += data->size();
    return data;
}

bool DOCXToMarkdownConverter::readOptionalPart(const QByteArray& data, Part part,
                                               const char* skippedMessage) {
    // The callbacks run inside parseXMLEvents and look at m_part to choose their handler, so it is
    // set before the call and put back to Main after it, whatever the outcome.
    m_part = part;
    const importers::XMLParseOutcome outcome =
        importers::parseXMLEvents(data, *this, importers::XMLParseOptions{true, true});
    m_part = Part::Main;
    if (!outcome.wellFormed) {
        DDLogError(QStringLiteral("XML PARSE ERROR: %1").arg(outcome.error));
        // A refused DOCTYPE skips the part as a whole; other damage keeps what was read.
        if (outcome.sawDoctype)
            DDLogWarn(QString::fromLatin1(skippedMessage).arg(outcome.error));
    }
    return outcome.wellFormed;
}

std::optional<DOCXToMarkdownConverter::Result> DOCXToMarkdownConverter::convertDocxAtPath(
    const QString& path, VTError* error, QString* assetPathOut) {
    // 1. The assets folder, emptied, handed out first.
    m_assetPath = assetFolderForDocumentPath(path);
    // The caller learns the path even when the conversion fails later and the folder is removed
    // again.
    if (assetPathOut) *assetPathOut = m_assetPath;
    importers::trimConversionCaches(m_assetPath);
    // Clears pictures left by an earlier conversion of the same path, so that the folder holds
    // this run's only.
    removeFolder(m_assetPath);
    QDir().mkpath(m_assetPath);
    m_copiedPictures.clear();
    m_pictureFileNames.clear();
    m_picturesPastCount = m_picturesUnreadable = 0;
    m_pictureWriteFailure.reset();

    // The common way out for errors found here: fills in the error if the caller wants one and
    // removes the folder, so that a failed conversion leaves no assets behind.
    const auto fail = [&](int code, const QString& message) -> std::optional<Result> {
        if (error) *error = VTError(QString::fromLatin1(kErrorDomain), code, message);
        removeFolder(m_assetPath);
        return std::nullopt;
    };
    const auto tooLarge = [&] {
        // Whole megabytes, rounded down: 268435456 bytes read as "256".
        const auto megabytes = [](qint64 bytes) { return QString::number(bytes / (1024 * 1024)); };
        return fail(3, QStringLiteral("This Word document is too large to convert: its parts inflate to more "
                                      "than %1 MB, or its parts and pictures to more than %2 MB.")
                           .arg(megabytes(m_limits.maxTotalPartSize), megabytes(m_limits.maxTotalSize)));
    };
    // Must come before the first extractPart, which measures its room against these counters.
    m_inflatedPartBytes = m_inflatedBytes = 0;
    m_inflationCapPassed = false;

    // 2.-3.
    m_footnoteIdToMarkdown.clear();
    m_footnoteOrder.clear();
    m_footnoteIds.clear();
    // An archive that does not open leaves this empty. extractPart then gives nothing for any
    // name, and the conversion ends with code 1 below.
    m_zipFile = TWZipReader::zipReaderWithFile(path);
    m_entryNames.clear();
    if (m_zipFile) {
        m_zipFile->recurseWithBlock([&](TWZipReader&, const QString& name, bool&) {
            // Archives made on macOS can hold a second tree of that name with file metadata; its
            // entries are no document parts.
            if (!name.contains(QLatin1String("__MACOSX"))) m_entryNames.insert(name);
        });
    }

    // 4. Footnotes, and endnotes read as footnotes are (their labels apart).
    const std::pair<const char*, const char*> noteParts[] = {
        {"word/footnotes.xml", "DOCX footnotes.xml parse skipped: %1"},
        {"word/endnotes.xml", "DOCX endnotes.xml parse skipped: %1"}};
    // Both parts fill the same map, which is why endnote ids get a prefix in footnoteStart.
    for (const auto& [part, skipped] : noteParts) {
        const auto notes = extractPart(QLatin1String(part));
        if (!notes) continue;
        if (notes->size() <= m_limits.maxPartSize) readOptionalPart(*notes, Part::Footnotes, skipped);
        // Damage can end a part in the middle of a note. Without these resets the endnotes would
        // begin as if still inside the last footnote.
        m_inFootnote = false;
        m_currentFootnoteId.reset();
        m_footnoteParagraph.reset();
        m_footnoteRun.reset();
    }

    // 5. The main part and its relationships.
    std::optional<QByteArray> document = extractPart(kDocumentPart);
    const std::optional<QByteArray> rels =
        extractPart(QStringLiteral("word/_rels/document.xml.rels"));
    // Asked before the missing main part is: a main part refused for want of room also comes back
    // empty, and would be reported as one that could not be extracted.
    if (m_inflationCapPassed) return tooLarge();
    if (!document || document->size() > m_limits.maxPartSize) return fail(1, messageForCode1());

    // 6. Relationships.
    m_relationships.clear();
    m_imageRelToFile.clear();
    if (rels && rels->size() <= m_limits.maxPartSize)
        readOptionalPart(*rels, Part::Relationships, "DOCX document.xml.rels parse skipped: %1");

    // 7. Comments.
    m_commentIdToText.clear();
    if (const auto comments = extractPart(QStringLiteral("word/comments.xml"))) {
        if (comments->size() <= m_limits.maxPartSize)
            readOptionalPart(*comments, Part::Comments, "DOCX comments.xml parse skipped: %1");
        // As with the notes, a part that broke off inside a comment must leave nothing open;
        // m_inTextElement is shared with the footnote handlers.
        m_noteId.reset();
        m_noteBuffer.reset();
        m_inTextElement = false;
    }

    // 8. The main document.
    std::optional<QByteArray> numbering = extractPart(QStringLiteral("word/numbering.xml"));
    if (numbering && numbering->size() > m_limits.maxPartSize) numbering.reset();
    // Covers the comments and numbering parts, the last ones inflated before the body is read.
    if (m_inflationCapPassed) return tooLarge();
    VTError parseError;
    const bool parsed = parseMainDocumentXML(*document, numbering, &parseError);
    // The parts are read: their bytes are not held while the text is finished.
    document.reset();
    numbering.reset();
    // Comes before the test of parsed on purpose. shouldStop ends the reading for this cap as it
    // does for a cancel, so parseError would tell the user that the import was cancelled or the
    // document could not be read.
    if (m_repeatedTextCapPassed)
        return fail(3, QStringLiteral("This Word document is too large to convert: it repeats its comments or "
                                      "link addresses into more than %1 MB of text.")
                           .arg(m_limits.maxRepeatedText / (1024 * 1024)));
    // parseError already has its code, 9 for a cancel or 2 for unreadable XML, so it is passed on
    // as it is and only the folder is removed here.
    if (!parsed) {
        if (error) *error = parseError;
        removeFolder(m_assetPath);
        return std::nullopt;
    }
    // The styles part and the pictures are read while the main part is.
    if (m_inflationCapPassed) return tooLarge();
    // A picture that could not be written fails the whole conversion, unlike one that could not be
    // read, which is only counted for the notice.
    if (m_pictureWriteFailure) return fail(m_pictureWriteFailure->code, m_pictureWriteFailure->message);

    // 9.-11.
    settlePendingChanges();
    appendFootnoteSection();
    Result result;
    // The document's words: a first line that reads "key: value" is no metadata.
    result.markdown = MultiMarkdown::withFirstLineAsText(normalizedMarkdown(std::exchange(m_markdown, QString())));
    result.assetPath = m_assetPath;
    // The notice is an English sentence, so its numbers are grouped the English way whatever the
    // user's locale: 1200 gives "1,200 pictures".
    const QLocale english(QLocale::English);
    const auto pictures = [&english](int n) {
        return n == 1 ? QStringLiteral("1 picture") : QStringLiteral("%1 pictures").arg(english.toString(n));
    };
    // One entry for each kind of loss, joined by semicolons. With 3 pictures past a limit of 500
    // and 1 symbol in a font named X, the notice reads "Left out of this Word document: 3 pictures
    // (a document may have at most 500); 1 symbol in the font X that Vantry cannot read as
    // letters."
    QStringList left;
    if (m_picturesPastCount > 0)
        left << QStringLiteral("%1 (a document may have at most %2)")
                    .arg(pictures(m_picturesPastCount), english.toString(m_limits.maxPictures));
    if (m_picturesUnreadable > 0)
        left << QStringLiteral("%1 that could not be read or %2 larger than %3 MB")
                    .arg(pictures(m_picturesUnreadable),
                         m_picturesUnreadable == 1 ? QStringLiteral("was") : QStringLiteral("were"),
                         QString::number(m_limits.maxMediaSize / (1024 * 1024)));
    if (m_chunksLeftOut > 0)
        left << (m_chunksLeftOut == 1 ? QStringLiteral("1 imported part that is missing or neither HTML nor text")
                                      : QStringLiteral("%1 imported parts that are missing or neither HTML nor text")
                                            .arg(english.toString(m_chunksLeftOut)));
    // "+" binds tighter than "<<", so the count and the font names become a single entry of the
    // list.
    if (m_symbolsLeftOut > 0)
        left << (m_symbolsLeftOut == 1 ? QStringLiteral("1 symbol") : QStringLiteral("%1 symbols").arg(english.toString(m_symbolsLeftOut))) +
                    QStringLiteral(" in %1 that Vantry cannot read as letters")
                        .arg((m_symbolFontsLeftOut.size() == 1 ? QStringLiteral("the font ") : QStringLiteral("the fonts ")) +
                             m_symbolFontsLeftOut.join(QStringLiteral(", ")));
    if (m_runsLostInRepair > 0)
        left << QStringLiteral("the text of %1 of its %2 runs, after damage in its XML that could not be repaired")
                    .arg(english.toString(m_runsLostInRepair), english.toString(m_runsBeforeRepair));
    // With nothing left out, the notice stays empty and nothing is logged.
    if (!left.isEmpty()) {
        result.notice = QStringLiteral("Left out of this Word document: %1.").arg(left.join(QStringLiteral("; ")));
        DDLogWarn(QStringLiteral("DOCX: %1").arg(result.notice));
    }
    m_markdown.clear();
    return result;
}

// Reads the body at most twice: as it stands, then once more from repaired bytes. False comes with
// code 9 for a cancel during the first reading, or 2 when the XML stays unreadable.
bool DOCXToMarkdownConverter::parseMainDocumentXML(const QByteArray& document,
                                                   const std::optional<QByteArray>& numbering,
                                                   VTError* error) {
    resetStateForMainDocumentBodyAndNumbering(numbering);
    m_part = Part::Main;
    // The paragraphs to read, for the progress a long import shows.
    m_paragraphsDone = 0;
    // The character after the name keeps w:pPr and other longer names out of the count. It is an
    // estimate from the raw bytes, so didEndElement limits the progress to this total.
    m_paragraphsTotal = int(std::min<qsizetype>(document.count("<w:p>") + document.count("<w:p "), INT_MAX));
    const importers::XMLParseOutcome first =
        importers::parseXMLEvents(document, *this, importers::XMLParseOptions{true, true});
    if (first.wellFormed) return true;
    // A stopped reading also counts as not well-formed; without this test a cancelled import would
    // go on into the repair.
    if (first.stopped) {
        if (error) *error = VTError(QString::fromLatin1(kErrorDomain), 9, QStringLiteral("The import was cancelled."));
        return false;
    }
    DDLogError(QStringLiteral("XML PARSE ERROR: %1").arg(first.error));
    DDLogWarn(QStringLiteral("DOCX word/document.xml parse returned NO (error: %1)").arg(first.error));

    // A part with a DOCTYPE is refused, never repaired; so is one too large to repair.
    QByteArray repaired;
    // Where the repair is ruled out, repaired stays empty and the next test reports the failure.
    // NUL bytes and bare ampersands are dealt with before libxml2 sees the data.
    if (!first.sawDoctype && !document.isEmpty() && document.size() <= m_limits.maxRepairSize)
        repaired = repairedXML(withBareAmpersandsEscaped(importers::withNULBytesReplaced(document)));
    if (repaired.isEmpty()) {
        if (error) *error = VTError(QString::fromLatin1(kErrorDomain), 2, parseMessage());
        return false;
    }
    // The failed reading has left half a text and open elements behind; without a new start the
    // repaired document would be appended to them.
    resetStateForMainDocumentBodyAndNumbering(numbering);
    const importers::XMLParseOutcome second =
        importers::parseXMLEvents(repaired, *this, importers::XMLParseOptions{true, true});
    if (second.wellFormed) {
        DDLogInfo(QStringLiteral("DOCX word/document.xml parsed successfully after libxml2 recovery"));
        // What the repair dropped is named in the notice, not lost unsaid.
        const qsizetype before = textRunCount(document);
        const qsizetype kept = textRunCount(repaired);
        // With 120 runs before and 113 after, the notice tells of 7 of 120 runs. Equal counts
        // leave both members at zero and add nothing to it.
        if (kept < before) {
            m_runsBeforeRepair = int(std::min<qsizetype>(before, INT_MAX));
            m_runsLostInRepair = int(std::min<qsizetype>(before - kept, INT_MAX));
        }
        return true;
    }
    DDLogError(QStringLiteral("DOCX recovered document.xml parse returned NO (error: %1)")
                   .arg(second.error));
    if (error) *error = VTError(QString::fromLatin1(kErrorDomain), 2, repairMessage());
    return false;
}

void DOCXToMarkdownConverter::resetStateForMainDocumentBodyAndNumbering(
    const std::optional<QByteArray>& numbering) {
    m_markdown = QString(QLatin1String(""));
    // A new BodyState drops whatever the previous reading had open.
    m_s = std::make_unique<BodyState>();
    // The repeated text is counted per reading, or the second one would start with the first one's
    // characters. The inflation counters are not touched here: bytes already inflated stay charged
    // to the document.
    m_repeatedText = 0;
    m_repeatedTextCapPassed = false;
    m_chunksLeftOut = 0;
    m_runsLostInRepair = 0;
    m_runsBeforeRepair = 0;
    m_listTypeForNumIdAndLevel.clear();
    m_shouldConvertTrackChanges = boolDefault("convertTrackChanges", true);
    m_isMultiMarkdownDefault = boolDefault("isMultiMarkdownDefault", true);
    // Comes after the table was emptied above, and is repeated for a second reading because that
    // table is emptied again.
    if (numbering) parseNumberingXML(*numbering);
}

// Joins two tables the part gives separately: list number to definition, and definition to the
// format of each level. If number 5 points to definition 2, whose level 0 is "decimal" and level 1
// "bullet", the result for 5 is level 0 "ol" and level 1 "ul".
void DOCXToMarkdownConverter::parseNumberingXML(const QByteArray& data) {
    m_abstractNumIdToLvlType.clear();
    m_numIdToAbstractNumId.clear();
    m_currentNumId.reset();
    m_currentAbstractNumId.reset();
    m_ilvlRead = false;
    readOptionalPart(data, Part::Numbering, "DOCX numbering.xml parse skipped: %1");
    // Joined only after the whole part is read, so the order in which definitions and numbers
    // stand in it does not matter.
    for (auto it = m_numIdToAbstractNumId.cbegin(); it != m_numIdToAbstractNumId.cend(); ++it) {
        const auto levels = m_abstractNumIdToLvlType.constFind(it.value());
        // A number whose definition was not read gets no entry at all.
        if (levels == m_abstractNumIdToLvlType.cend()) continue;
        QHash<int, QString> types;
        for (auto l = levels->cbegin(); l != levels->cend(); ++l) {
            // Other formats, such as "lowerLetter", are left out, so a lookup finds no list type
            // for that level.
            if (l.value() == QLatin1String("decimal")) types.insert(l.key(), QStringLiteral("ol"));
            else if (l.value() == QLatin1String("bullet")) types.insert(l.key(), QStringLiteral("ul"));
        }
        m_listTypeForNumIdAndLevel.insert(it.key(), types);
    }
    // Needed for the join only; the body works from m_listTypeForNumIdAndLevel.
    m_abstractNumIdToLvlType.clear();
    m_numIdToAbstractNumId.clear();
    m_currentNumId.reset();
    m_currentAbstractNumId.reset();
}

std::optional<QString> DOCXToMarkdownConverter::styleNameForStyleId(const QString& styleId) {
    if (styleId.isNull()) return std::nullopt;
    if (!m_styleIdToName) {
        // Set before the part is read, so a missing or refused styles part leaves an empty map and
        // is not tried again for each paragraph.
        m_styleIdToName.emplace();
        const std::optional<QByteArray> styles = extractPart(QStringLiteral("word/styles.xml"));
        if (styles && styles->size() <= m_limits.maxPartSize) {
            // A separate handler, because this is called while the main part is still being read
            // through this object: its m_part and body state must stay as they are.
            DOCXStyleParserDelegate reader;
            const importers::XMLParseOutcome outcome =
                importers::parseXMLEvents(*styles, reader, importers::XMLParseOptions{true, true});
            if (!outcome.wellFormed) DDLogError(QStringLiteral("XML PARSE ERROR: %1").arg(outcome.error));
            // A part with a DOCTYPE is dropped as a whole; after other damage the names read so
            // far are still used.
            if (!outcome.sawDoctype) *m_styleIdToName = reader.styleIdToName;
        }
    }
    const auto it = m_styleIdToName->constFind(styleId);
    if (it == m_styleIdToName->cend()) return std::nullopt;
    return *it;
}

// Writes the definitions in the order of m_footnoteOrder, for instance "[^2]: See page 4" and
// "[^e1]: Ibid." for an endnote. A note without text has no entry in the map and gets an empty
// definition. Both values go into one arg() call, so a "%2" inside a note's text is not taken for
// a placeholder.
void DOCXToMarkdownConverter::appendFootnoteSection() {
    if (m_footnoteOrder.isEmpty()) return;
    m_markdown += QLatin1String("\n\n");
    for (const QString& id : std::as_const(m_footnoteOrder))
        m_markdown += QStringLiteral("[^%1]: %2\n").arg(importers::escapedXMLText(id), m_footnoteIdToMarkdown.value(id));
    m_markdown += QLatin1String("\n");
}

QString DOCXToMarkdownConverter::normalizedMarkdown(const QString& text) {
    // One pass that holds only the blank lines in front of the next line with words: a record
    // per line cost many times the text itself on a long document. Blank lines at the start
    // and the end go, with the line feed of the last line kept; a run of two or more blank
    // lines becomes two empty ones, a single one stays as it stands. A last line without a
    // line feed is kept even when blank.
    QString out;
    // The result is never longer than the input, so this one allocation is enough.
    out.reserve(text.size());
    bool wroteLine = false;
    bool owedFeed = false;  // the line feed after the last line written, due when more follows
    // The positions mark the first blank line of a run; they are used only when the run has one
    // line, to copy its spaces unchanged.
    qsizetype blankRun = 0, blankStart = 0, blankEnd = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype feed = text.indexOf(QLatin1Char('\n'), at);
        const bool hasFeed = feed >= 0;
        if (!hasFeed) feed = text.size();
        bool blank = true;
        for (qsizetype i = at; i < feed && blank; ++i) blank = isBlankLineChar(text[i]);
        // Blank lines are only counted here, and only after a written line; they are put out once
        // another line follows, which is how those at both ends disappear.
        if (blank && hasFeed) {
            // A blank line counts only with its line feed.
            if (wroteLine && blankRun++ == 0) {
                blankStart = at;
                blankEnd = feed;
            }
        } else {
            // Ends the previous line first, then come the blank lines. "A", three blank lines and
            // "B" give "A", a feed, two more feeds and "B". A feed still owed when the loop ends
            // is not written.
            if (owedFeed) out += QLatin1Char('\n');
            if (blankRun >= 2) {
                out += QLatin1String("\n\n");
            } else if (blankRun == 1) {
                out += QStringView(text).mid(blankStart, blankEnd - blankStart);
                out += QLatin1Char('\n');
            }
            blankRun = 0;
            out += QStringView(text).mid(at, feed - at);
            wroteLine = true;
            owedFeed = hasFeed;
        }
        // Without a line feed, feed is the text's size, so this goes past the end and stops the
        // loop.
        at = feed + 1;
    }
    return out;
}

// ---- parser callbacks: each part by its own rules

void DOCXToMarkdownConverter::didStartElement(const QString& name, const XMLAttributes& a) {
    // Relies on m_part being set before the reading starts; readOptionalPart and
    // parseMainDocumentXML see to it.
    switch (m_part) {
        case Part::Main: bodyStart(name, a); break;
        case Part::Footnotes: footnoteStart(name, a); break;
        case Part::Comments: commentsStart(name, a); break;
        case Part::Numbering: numberingStart(name, a); break;
        case Part::Relationships: relationshipStart(name, a); break;
    }
}

void DOCXToMarkdownConverter::didEndElement(const QString& name) {
    switch (m_part) {
        case Part::Main:
            // The body handler runs first, then each 256th closed paragraph reports progress, rare
            // enough to cost little on a long document. The min holds the figure at the total
            // where the count was too low or a second reading goes on counting.
            bodyEnd(name);
            if (name == QLatin1String("w:p") && ++m_paragraphsDone % 256 == 0)
                if (VTLongImport* running = VTLongImport::current())
                    running->setProgress(std::min(m_paragraphsDone, m_paragraphsTotal), m_paragraphsTotal);
            break;
        case Part::Footnotes: footnoteEnd(name); break;
        case Part::Comments: commentsEnd(name); break;
        case Part::Numbering:
        case Part::Relationships: break;
    }
}

bool DOCXToMarkdownConverter::shouldStop() {
    // Only the main part can be stopped; the other parts are read to their end.
    if (m_part != Part::Main) return false;
    if (m_repeatedTextCapPassed) return true;
    const VTLongImport* running = VTLongImport::current();
    return running && running->isCancelled();
}

void DOCXToMarkdownConverter::countRepeatedText(qsizetype characters) {
    // Only raises a flag; the reading ends when shouldStop is next asked. A total equal to the
    // limit is still accepted.
    m_repeatedText += characters;
    if (m_repeatedText > m_limits.maxRepeatedText) m_repeatedTextCapPassed = true;
}

void DOCXToMarkdownConverter::foundCharacters(const QString& text) {
    switch (m_part) {
        case Part::Main: bodyCharacters(text); break;
        case Part::Footnotes:
            // Appends, since the reader may deliver one text in several pieces. Asking for a w:t
            // inside a run keeps field instructions and other text out of the note.
            if (m_inFootnote && m_footnoteRun && m_inTextElement) *m_footnoteRun += text;
            break;
        case Part::Comments:
            if (m_noteBuffer && m_inTextElement) *m_noteBuffer += text;
            break;
        case Part::Numbering:
        case Part::Relationships: break;
    }
}

void DOCXToMarkdownConverter::footnoteStart(const QString& name, const XMLAttributes& a) {
    if (name == QLatin1String("w:footnote") || name == QLatin1String("w:endnote")) {
        const auto id = attributeValue(a, QStringLiteral("w:id"));
        // Word gives its separator lines ids of 0 and below. An id that is no number converts to 0
        // and is skipped with them.
        if (id && id->toLongLong() > 0) {
            m_inFootnote = true;
            // Keeps the two kinds apart in the shared map: footnote 2 is stored as "2", endnote 2
            // as "e2".
            m_currentFootnoteId = name == QLatin1String("w:endnote") ? QLatin1Char('e') + *id : *id;
            m_currentFootnoteParagraphs.clear();
            m_footnoteParagraph.reset();
        }
    } else if (name == QLatin1String("w:p")) {
        // A paragraph can open inside another, in a text box for example. The outer one's text so
        // far is put away first, or the new buffer would replace it.
        if (m_inFootnote && m_footnoteParagraph && !m_footnoteParagraph->isEmpty())
            m_currentFootnoteParagraphs.append(*m_footnoteParagraph);
        m_footnoteParagraph = QString(QLatin1String(""));
    } else if (name == QLatin1String("w:r")) {
        m_footnoteRun = QString(QLatin1String(""));
    } else if (name == QLatin1String("w:t")) {
        m_inTextElement = true;
    } else if (m_inFootnote && m_footnoteRun &&
               (name == QLatin1String("w:tab") || name == QLatin1String("w:br") || name == QLatin1String("w:cr"))) {
        *m_footnoteRun += QLatin1Char(' ');
    } else if (m_inFootnote && m_footnoteRun && name == QLatin1String("w:noBreakHyphen")) {
        *m_footnoteRun += QChar(0x2011);
    } else if (m_inFootnote && m_footnoteRun && name == QLatin1String("w:sym")) {
        // A symbol with no letter for it is left out of the note's text.
        if (const auto letter = symbolCharacter(a)) *m_footnoteRun += *letter;
    }
}

void DOCXToMarkdownConverter::footnoteEnd(const QString& name) {
    if (name == QLatin1String("w:t")) {
        m_inTextElement = false;
    } else if (name == QLatin1String("w:r")) {
        if (m_inFootnote && m_footnoteRun && !m_footnoteRun->isEmpty()) {
            // No paragraph is open for a run that follows a nested paragraph or stands outside a
            // w:p, so one is made here to keep its text.
            if (!m_footnoteParagraph) m_footnoteParagraph = QString(QLatin1String(""));
            *m_footnoteParagraph += *m_footnoteRun;
        }
        m_footnoteRun.reset();
    } else if (name == QLatin1String("w:p")) {
        if (m_footnoteParagraph && !m_footnoteParagraph->isEmpty())
            m_currentFootnoteParagraphs.append(*m_footnoteParagraph);
        m_footnoteParagraph.reset();
    } else if (name == QLatin1String("w:footnote") || name == QLatin1String("w:endnote")) {
        if (m_inFootnote) {
            // Collects the text of runs that had no w:p of their own to close it.
            if (m_footnoteParagraph && !m_footnoteParagraph->isEmpty())
                m_currentFootnoteParagraphs.append(*m_footnoteParagraph);
            if (m_currentFootnoteId) {
                // A note becomes one line, as its definition is written on one: the paragraphs
                // "See page 4" and "and page 7" give "See page 4 and page 7".
                const QString text =
                    trimmedText(m_currentFootnoteParagraphs.join(QLatin1Char(' ')));
                // Notes with only white space get no entry.
                if (!text.isEmpty())
                    m_footnoteIdToMarkdown.insert(*m_currentFootnoteId,
                                                  importers::escapedXMLText(text));
            }
        }
        m_inFootnote = false;
        m_currentFootnoteId.reset();
        m_footnoteParagraph.reset();
        m_currentFootnoteParagraphs.clear();
    }
}

void DOCXToMarkdownConverter::commentsStart(const QString& name, const XMLAttributes& a) {
    if (name == QLatin1String("w:comment")) {
        // The id may be missing; the comment is then read but not stored, as commentsEnd asks for
        // both.
        m_noteId = attributeValue(a, QStringLiteral("w:id"));
        m_noteBuffer = QString(QLatin1String(""));
        m_inTextElement = false;
        return;
    }
    if (!m_noteBuffer) return;
    // A comment's text is its runs' text (no field instruction, no deleted text), its paragraphs
    // and breaks apart.
    if (name == QLatin1String("w:t")) {
        m_inTextElement = true;
    } else if (name == QLatin1String("w:p") || name == QLatin1String("w:tab") || name == QLatin1String("w:br") ||
               name == QLatin1String("w:cr")) {
        // Adds a space only between words: none at the comment's start, and just one for several
        // breaks in a row. The paragraphs "Check" and "this" become "Check this".
        if (!m_noteBuffer->isEmpty() && !m_noteBuffer->back().isSpace()) *m_noteBuffer += QLatin1Char(' ');
    }
}

void DOCXToMarkdownConverter::commentsEnd(const QString& name) {
    if (name == QLatin1String("w:t")) m_inTextElement = false;
    if (name != QLatin1String("w:comment")) return;
    // Stored as plain text, whereas a note's text is escaped when it is stored. A repeated id
    // replaces the earlier text.
    if (m_noteId && m_noteBuffer && !m_noteBuffer->isEmpty())
        m_commentIdToText.insert(*m_noteId, trimmedText(*m_noteBuffer));
    m_noteId.reset();
    m_noteBuffer.reset();
}

void DOCXToMarkdownConverter::numberingStart(const QString& name, const XMLAttributes& a) {
    if (name == QLatin1String("w:abstractNum")) {
        m_currentAbstractNumId = attributeValue(a, QStringLiteral("w:abstractNumId"));
    } else if (name == QLatin1String("w:lvl")) {
        // A missing or unreadable level number counts as level 0, the outermost.
        m_currentIlvl = attributeValue(a, QStringLiteral("w:ilvl")).value_or(QString()).toInt();
        m_ilvlRead = true;
    } else if (name == QLatin1String("w:numFmt")) {
        // The format element names neither its definition nor its level; both come from the
        // elements opened before it.
        if (m_currentAbstractNumId && m_ilvlRead)
            m_abstractNumIdToLvlType[*m_currentAbstractNumId].insert(
                m_currentIlvl, attributeValue(a, QStringLiteral("w:val")).value_or(QString()));
    } else if (name == QLatin1String("w:num")) {
        m_currentNumId = attributeValue(a, QStringLiteral("w:numId"));
    } else if (name == QLatin1String("w:abstractNumId")) {
        // This is the element inside w:num that points to a definition, not the attribute of the
        // same name by which w:abstractNum states its own id.
        if (m_currentNumId)
            if (const auto v = attributeValue(a, QStringLiteral("w:val")))
                m_numIdToAbstractNumId.insert(*m_currentNumId, *v);
    }
}

void DOCXToMarkdownConverter::relationshipStart(const QString& name, const XMLAttributes& a) {
    if (name != QLatin1String("Relationship")) return;
    const auto id = attributeValue(a, QStringLiteral("Id"));
    const auto target = attributeValue(a, QStringLiteral("Target"));
    if (!id || !target) return;
    m_relationships.insert(*id, *target);
    // The type is a long URI, and looking for the word in it covers both of the namespaces Word
    // files use. Picture relationships stand in both maps, links and the rest only in the first.
    if (attributeValue(a, QStringLiteral("Type")).value_or(QString()).contains(QLatin1String("image")))
        m_imageRelToFile.insert(*id, *target);
}
