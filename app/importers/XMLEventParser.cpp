#include "app/importers/XMLEventParser.h"

#include "platform/core/MarkdownLiterals.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/encoding.h>
#include <libxml/tree.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace importers {
namespace {

struct Context {
    XMLEventDelegate* delegate = nullptr;
    xmlParserCtxtPtr parser = nullptr;
    bool refuseDoctype = true;
    bool sawDoctype = false;
    bool stopped = false;
    QString error;
    QString pending;  // character data of the current run of text
};

QString fromXml(const xmlChar* text, int length = -1) {
    const char* bytes = reinterpret_cast<const char*>(text);
    return QString::fromUtf8(bytes, length < 0 ? qsizetype(std::strlen(bytes)) : length);
}

void flushCharacters(Context* c) {
    if (c->pending.isEmpty()) return;
    c->delegate->foundCharacters(std::exchange(c->pending, QString()));
}

void refuse(Context* c, const char* what) {
    c->sawDoctype = true;
    if (c->error.isEmpty()) c->error = QString::fromLatin1(what);
    xmlStopParser(c->parser);
}

void onStartElement(void* ctx, const xmlChar* name, const xmlChar** attributes) {
    auto* c = static_cast<Context*>(ctx);
    flushCharacters(c);
    XMLAttributes list;
    for (const xmlChar** a = attributes; a && a[0]; a += 2) {
        // Without entity substitution libxml2 hands "&" of attribute values on as "&#38;".
        QString value = a[1] ? fromXml(a[1]) : QString(QLatin1String(""));
        value.replace(QLatin1String("&#38;"), QLatin1String("&"));
        list.append({fromXml(a[0]), value});
    }
    c->delegate->didStartElement(fromXml(name), list);
}

void onEndElement(void* ctx, const xmlChar* name) {
    auto* c = static_cast<Context*>(ctx);
    flushCharacters(c);
    c->delegate->didEndElement(fromXml(name));
    if (!c->stopped && c->delegate->shouldStop()) {
        c->stopped = true;
        c->error = QStringLiteral("The reading was stopped.");
        xmlStopParser(c->parser);
    }
}

void onCharacters(void* ctx, const xmlChar* text, int length) {
    static_cast<Context*>(ctx)->pending += fromXml(text, length);
}

void onInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* c = static_cast<Context*>(ctx);
    if (c->refuseDoctype) refuse(c, "The part carries a DOCTYPE, which is not accepted.");
}

void onEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    refuse(static_cast<Context*>(ctx), "The part declares entities, which are not accepted.");
}

void onUnparsedEntityDecl(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*,
                          const xmlChar*) {
    refuse(static_cast<Context*>(ctx), "The part declares entities, which are not accepted.");
}

void onError(void* ctx, const char* format, ...) {
    auto* c = static_cast<Context*>(ctx);
    if (!c->error.isEmpty()) return;
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    c->error = QString::fromUtf8(buffer).trimmed();
    if (c->error.isEmpty()) c->error = QStringLiteral("XML parse error");
}

// The bytes handed to the parser as it asks for them.
struct SliceReader {
    const char* data;
    qsizetype size;
    qsizetype at = 0;
};

int readSlice(void* context, char* buffer, int length) {
    auto* reader = static_cast<SliceReader*>(context);
    const qsizetype n = std::min<qsizetype>(length, reader->size - reader->at);
    if (n <= 0) return 0;
    std::memcpy(buffer, reader->data + reader->at, size_t(n));
    reader->at += n;
    return int(n);
}

}  // namespace

QByteArray withNULBytesReplaced(const QByteArray& data) {
    if (!data.contains('\0')) return data;
    const xmlCharEncoding encoding =
        xmlDetectCharEncoding(reinterpret_cast<const unsigned char*>(data.constData()), int(std::min<qsizetype>(data.size(), 4)));
    switch (encoding) {
        case XML_CHAR_ENCODING_NONE:
        case XML_CHAR_ENCODING_UTF8:
            break;
        default:
            return data;
    }
    QByteArray out;
    out.reserve(data.size() + data.count('\0') * 7);
    for (const char c : data) {
        if (c == '\0') out += "&#xFFFD;";
        else out += c;
    }
    return out;
}

XMLParseOutcome parseXMLEvents(const QByteArray& dataIn, XMLEventDelegate& delegate,
                               const XMLParseOptions& options) {
    const QByteArray data = withNULBytesReplaced(dataIn);
    XMLParseOutcome outcome;
    Context context;
    context.delegate = &delegate;
    context.refuseDoctype = options.refuseDoctype;

    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof(handler));
    // SAX version 1 callbacks: names arrive exactly as written, prefixes included.
    handler.initialized = 1;
    handler.startElement = onStartElement;
    handler.endElement = onEndElement;
    handler.characters = onCharacters;
    handler.ignorableWhitespace = onCharacters;
    handler.cdataBlock = onCharacters;
    handler.internalSubset = onInternalSubset;
    handler.entityDecl = onEntityDecl;
    handler.unparsedEntityDecl = onUnparsedEntityDecl;
    handler.error = onError;
    handler.fatalError = onError;

    int flags = XML_PARSE_NONET;
    if (options.huge && options.refuseDoctype) flags |= XML_PARSE_HUGE;
    bool failed = false;
    xmlParserCtxtPtr ctxt = nullptr;
    if (data.size() <= INT_MAX) {
        // Read through a callback in slices: the push parser kept a copy of the whole part, as
        // large as the part again on top of what the caller holds, and this parser keeps only
        // the slice it reads (and the longest token) while a long comment costs linear time.
        SliceReader reader{data.constData(), data.size()};
        ctxt = xmlCreateIOParserCtxt(&handler, &context, readSlice, nullptr, &reader, XML_CHAR_ENCODING_NONE);
        if (!ctxt) {
            outcome.error = QStringLiteral("The XML parser could not be created.");
            return outcome;
        }
        context.parser = ctxt;
        xmlCtxtUseOptions(ctxt, flags);
        failed = xmlParseDocument(ctxt) != 0 || ctxt->disableSAX;
    } else {
        ctxt = xmlCreatePushParserCtxt(&handler, &context, nullptr, 0, nullptr);
        if (!ctxt) {
            outcome.error = QStringLiteral("The XML parser could not be created.");
            return outcome;
        }
        context.parser = ctxt;
        xmlCtxtUseOptions(ctxt, flags);
        // Beyond what one int counts, fed in the largest slices it allows: fed in small slices,
        // libxml2's push parser searches a long comment or processing instruction for its end
        // again with every slice, which costs time that grows with the square of the comment.
        constexpr qsizetype kSlice = qsizetype(1) << 30;
        for (qsizetype at = 0; at < data.size() && !failed; at += kSlice) {
            const qsizetype n = std::min(kSlice, data.size() - at);
            if (xmlParseChunk(ctxt, data.constData() + at, int(n), 0) != 0 || ctxt->disableSAX)
                failed = true;
        }
        if (!failed && xmlParseChunk(ctxt, nullptr, 0, 1) != 0) failed = true;
    }
    if (!failed) flushCharacters(&context);
    outcome.wellFormed = !failed && ctxt->wellFormed && !context.sawDoctype;
    outcome.sawDoctype = context.sawDoctype;
    outcome.stopped = context.stopped;
    if (context.stopped) outcome.wellFormed = false;
    if (!outcome.wellFormed) {
        outcome.error = context.error;
        if (outcome.error.isEmpty() && ctxt->lastError.message)
            outcome.error = QString::fromUtf8(ctxt->lastError.message).trimmed();
        if (outcome.error.isEmpty()) outcome.error = QStringLiteral("XML parse error");
    }
    // A document the parser began for a DOCTYPE it was told about is ours to free.
    if (ctxt->myDoc) {
        xmlFreeDoc(ctxt->myDoc);
        ctxt->myDoc = nullptr;
    }
    xmlFreeParserCtxt(ctxt);
    return outcome;
}

QString escapedXMLText(const QString& textIn, bool withQuotes) {
    // Markdown text shows an include's or a transclusion's opener as text, never as one.
    const QString text = withQuotes ? textIn : platform::markdown::withIncludeOpenersBroken(textIn);
    const bool plain = !text.contains(QLatin1Char('<')) && !text.contains(QLatin1Char('&')) &&
                       (!withQuotes || (!text.contains(QLatin1Char('>')) && !text.contains(QLatin1Char('"'))));
    if (plain) return text;
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('<')) out += QLatin1String("&lt;");
        else if (c == QLatin1Char('&')) out += QLatin1String("&amp;");
        else if (withQuotes && c == QLatin1Char('>')) out += QLatin1String("&gt;");
        else if (withQuotes && c == QLatin1Char('"')) out += QLatin1String("&quot;");
        else out += c;
    }
    return out;
}

}  // namespace importers
