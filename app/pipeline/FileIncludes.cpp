// The file-include passes: Markdown includes and transclusions before conversion, raw
// includes in the converted HTML.
#include <QFileInfo>
#include <QHash>

#include "app/document/MarkdownDocument.h"
#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTFileAccess.h"
#include "app/document/VTIncludeState.h"
#include "app/pipeline/DocumentImporters.h"
#include "app/pipeline/DocumentIncludes.h"
#include "app/pipeline/IncludeSupport.h"
#include "app/processing/VTTextScan.h"
#include "app/processing/Callouts.h"
#include "app/processing/TextSearch.h"
#include "app/processing/HTMLCleanup.h"
#include "app/processing/TextScanning.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

using platform::Regex;
using platform::RegexMatch;

namespace includes {

QString urlPathForm(const QString& path) {
    if (path.isEmpty()) return path;
    QString encoded =
        QString::fromLatin1(QUrl::toPercentEncoding(path, QByteArrayLiteral("!$&'()*+,/:=@")));
    encoded.replace(QLatin1Char('~'), QLatin1String("%7E"));
    return encoded;
}

std::optional<QString> filteredIncludeTarget(const QString& raw) {
    const QString target = VTNSString::scanning::trimmedBlanksAndNewlines(
        VTNSString::stringByConvertingHTMLEntities(raw));
    if (target.isEmpty() || target.size() > 512) return std::nullopt;
    for (const char* refused : {"://", "$", "[[", "]]", " Syntax:", ": "}) {
        if (target.contains(QLatin1String(refused))) return std::nullopt;
    }
    return target;
}

QString resolvedIncludeTarget(const QString& target, const QString& base) {
    const QString decoded = percentDecoded(target);
    if (target.startsWith(QLatin1Char('/')) || target.startsWith(QLatin1Char('~')))
        return VTPath::standardizingPath(VTNSString::absolutePath(decoded));
    return VTPath::standardizingPath(base + QLatin1Char('/') + VTPath::standardizingPath(decoded));
}

// Whether a piece of a page may hold "mermaid" where the pattern's caseless match would find
// it: its ASCII letters in either case, found by a plain walk; a character outside ASCII leaves
// the answer to the pattern.
bool mayNameMermaid(QStringView piece) {
    static constexpr char16_t kWord[] = u"mermaid";
    constexpr qsizetype kLength = 7;
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const char16_t c = piece[i].unicode();
        if (c >= 0x80) return true;
        if ((c | 0x20) != kWord[0] || i + kLength > piece.size()) continue;
        qsizetype k = 1;
        for (; k < kLength; ++k) {
            const char16_t d = piece[i + k].unicode();
            if (d >= 0x80) return true;
            if ((d | 0x20) != kWord[k]) break;
        }
        if (k == kLength) return true;
    }
    return false;
}

bool holdsMermaidCodeBlock(const QString& html) {
    static const Regex kMermaidBlock(QStringLiteral("(?is:<pre[^>]*>\\s*<code[^>]*\\bmermaid\\b)"));
    // A match starts at a "<pre" and ends before the second ">" after it (the pre tag's end,
    // then the code tag's).
    for (qsizetype at = vtscan::indexOfNoCase(html, QLatin1StringView("<pre")); at >= 0;
         at = vtscan::indexOfNoCase(html, QLatin1StringView("<pre"), at + 1)) {
        const qsizetype tagEnd = html.indexOf(u'>', at);
        if (tagEnd < 0) return false;
        const qsizetype codeEnd = html.indexOf(u'>', tagEnd + 1);
        const qsizetype end = codeEnd < 0 ? html.size() : codeEnd + 1;
        // A page of code blocks has one "<pre" for each: only those naming the word are matched.
        if (!mayNameMermaid(QStringView(html).sliced(at, end - at))) continue;
        if (kMermaidBlock.hasMatch(html.sliced(at, end - at))) return true;
    }
    return false;
}

qsizetype VTNextMarkerCommentStart(QStringView text, qsizetype from) {
    static constexpr char16_t kLabel[] = u"vantry:";
    constexpr qsizetype kLabelLength = 7;
    const qsizetype n = text.size();
    for (qsizetype at = vtscan::find(text, u"<!--", std::max<qsizetype>(from, 0)); at >= 0;
         at = vtscan::find(text, u"<!--", at + 1)) {
        // White space as the pattern's "\s" knows it is ASCII or lies outside it: a character
        // outside ASCII is passed over as if it were.
        qsizetype i = at + 4;
        while (i < n && (text[i].unicode() >= 0x80 || text[i] == u' ' ||
                         (text[i].unicode() >= 0x09 && text[i].unicode() <= 0x0D)))
            ++i;
        qsizetype k = 0;
        for (; k < kLabelLength && i + k < n; ++k) {
            const char16_t c = text[i + k].unicode();
            // Outside ASCII: left to the pattern.
            if (c >= 0x80) {
                k = kLabelLength;
                break;
            }
            if (((c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c) != kLabel[k]) break;
        }
        if (k == kLabelLength) return at;
    }
    return -1;
}

namespace {

bool pageTextIsLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Past a tag that starts at `at` ("<" then a name): the index after its ">", -1 when it has
// none, -2 when one of its quoted attribute values never closes. A quote opens a value only
// after "=", as the HTML tokenizer reads it.
qsizetype pageTextEndOfTag(QStringView t, qsizetype at) {
    bool afterEquals = false;
    for (qsizetype j = at + 1; j < t.size(); ++j) {
        const QChar c = t[j];
        if (c == u'>') return j + 1;
        if (c == u'=') {
            afterEquals = true;
        } else if ((c == u'"' || c == u'\'') && afterEquals) {
            const qsizetype close = t.indexOf(c, j + 1);
            if (close < 0) return -2;
            j = close;
            afterEquals = false;
        } else if (!c.isSpace()) {
            afterEquals = false;
        }
    }
    return -1;
}

QString pageTextTagName(QStringView t, qsizetype from) {
    qsizetype j = from;
    while (j < t.size() && (t[j].isLetterOrNumber() || t[j] == u'-' || t[j] == u':')) ++j;
    return t.sliced(from, j - from).toString().toLower();
}

// Elements whose content the parser reads as plain text up to their end tag.
bool pageTextRawElement(const QString& name) {
    static const QStringList names = {"script", "style", "textarea", "title", "xmp", "iframe",
                                      "noembed", "noframes", "noscript", "plaintext"};
    return names.contains(name);
}

// Elements whose content is code, preformatted text or no text of the page.
bool pageTextNoTextElement(const QString& name) {
    static const QStringList names = {"pre", "code", "listing", "template", "kbd", "samp"};
    return names.contains(name);
}

}  // namespace

QList<bool> atPageText(QStringView t, const QList<qsizetype>& positions, bool markdown) {
    QList<bool> out(positions.size(), false);
    const qsizetype n = t.size();
    qsizetype next = 0;
    int depth = 0;  // open elements of pageTextNoTextElement
    int openTagsRead = 0;
    QHash<qsizetype, qsizetype> noCloserBefore;  // backtick run length: where the search ended
    constexpr int kOpenTagsRead = 64;
    const auto answerUntil = [&](qsizetype end, bool text) {
        while (next < positions.size() && positions[next] < end) out[next++] = text;
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = t[i];
        qsizetype end = -1;
        if (markdown && c == u'\\') {
            i += 2;
            continue;
        }
        if (markdown && c == u'`') {
            // A run of backticks opens a code span closed by a run as long, within its paragraph.
            qsizetype run = i;
            while (run < n && t[run] == u'`') ++run;
            const qsizetype length = run - i;
            // A fence's line opens no span: the render holds fenced code before this pass.
            qsizetype lineStart = i;
            while (lineStart > 0 && t[lineStart - 1] == u' ') --lineStart;
            if (length >= 3 && i - lineStart <= 3 && (lineStart == 0 || t[lineStart - 1] == u'\n')) {
                const qsizetype eol = t.indexOf(u'\n', run);
                i = eol < 0 ? n : eol;
                continue;
            }
            // A run with no closer up to its paragraph's end has none for a later run of its
            // length before that end either: looked for once.
            qsizetype j = run, close = -1;
            if (noCloserBefore.value(length, -1) > i) j = n;
            while (j < n) {
                if (t[j] == u'\n') {
                    qsizetype k = j + 1;
                    while (k < n && (t[k] == u' ' || t[k] == u'\t' || t[k] == u'\r')) ++k;
                    if (k >= n || t[k] == u'\n') break;  // a blank line ends the paragraph
                }
                if (t[j] == u'`') {
                    qsizetype k = j;
                    while (k < n && t[k] == u'`') ++k;
                    if (k - j == length) {
                        close = k;
                        break;
                    }
                    j = k;
                    continue;
                }
                ++j;
            }
            if (close < 0) {
                if (j < n || noCloserBefore.value(length, -1) <= i) noCloserBefore.insert(length, j);
                i = run;
                continue;
            }
            end = close;
        } else if (c == u'<' && i + 1 < n) {
            const QStringView rest = t.sliced(i);
            if (rest.startsWith(QLatin1String("<!--"))) {
                if (rest.startsWith(QLatin1String("<!-->"))) end = i + 5;
                else if (rest.startsWith(QLatin1String("<!--->"))) end = i + 6;
                else {
                    const qsizetype close = t.indexOf(QLatin1String("-->"), i + 4);
                    end = close < 0 ? n : close + 3;
                }
            } else if (t[i + 1] == u'!' || t[i + 1] == u'?') {
                const qsizetype close = t.indexOf(u'>', i);
                end = close < 0 ? n : close + 1;
            } else if (t[i + 1] == u'/' && i + 2 < n && pageTextIsLetter(t[i + 2])) {
                const QString name = pageTextTagName(t, i + 2);
                end = pageTextEndOfTag(t, i);
                if (end == -1 && markdown && ++openTagsRead <= kOpenTagsRead) {
                    ++i;
                    continue;
                }
                if (end < 0) end = n;
                if (pageTextNoTextElement(name) && depth > 0) {
                    answerUntil(i + 1, false);
                    --depth;
                    answerUntil(end, false);
                    i = end;
                    continue;
                }
            } else if (pageTextIsLetter(t[i + 1])) {
                const QString name = pageTextTagName(t, i + 1);
                end = pageTextEndOfTag(t, i);
                // In a text, "a <b" is no tag unless one of its values runs on. Each such look
                // reads to the text's end: past a few of them, the rest counts as no text at
                // all (its includes stay as written), so that the pass stays linear.
                if (end == -1 && markdown && ++openTagsRead <= kOpenTagsRead) {
                    ++i;
                    continue;
                }
                if (end < 0) {
                    end = n;
                } else if (pageTextRawElement(name)) {
                    if (name == QLatin1String("plaintext")) {
                        end = n;
                    } else {
                        const QString closing = QStringLiteral("</") + name;
                        qsizetype close = end;
                        for (;;) {
                            close = t.indexOf(closing, close, Qt::CaseInsensitive);
                            if (close < 0) break;
                            const qsizetype after = close + closing.size();
                            if (after >= n || t[after].isSpace() || t[after] == u'/' || t[after] == u'>') break;
                            close = after;
                        }
                        if (close < 0) {
                            end = n;
                        } else {
                            const qsizetype tagEnd = pageTextEndOfTag(t, close);
                            end = tagEnd < 0 ? n : tagEnd;
                        }
                    }
                } else if (pageTextNoTextElement(name) && t[end - 2] != u'/') {
                    answerUntil(i + 1, depth == 0);
                    ++depth;
                    answerUntil(end, false);
                    i = end;
                    continue;
                }
            }
        }
        if (end < 0) {
            ++i;
            continue;
        }
        answerUntil(i + 1, depth == 0);
        answerUntil(end, false);
        i = end;
    }
    answerUntil(n + 1, depth == 0);
    return out;
}

}  // namespace includes

using namespace includes;

namespace {

// The matches that start where the page has running text (see atPageText): an include line
// anywhere else (in a tag or an attribute's value, a comment, code) stays as written.
QList<RegexMatch> atPageTextOnly(const QString& text, const QList<RegexMatch>& matches, bool markdown) {
    if (matches.isEmpty()) return matches;
    QList<qsizetype> starts;
    starts.reserve(matches.size());
    for (const RegexMatch& m : matches) {
        qsizetype at = m.start();
        while (at < m.end() && text.at(at).isSpace()) ++at;
        starts.append(at);
    }
    // The starts ascend as the matches do.
    const QList<bool> text_ = atPageText(text, starts, markdown);
    QList<RegexMatch> kept;
    for (qsizetype i = 0; i < matches.size(); ++i) {
        if (text_[i]) kept.append(matches[i]);
        else DDLogInfo(QStringLiteral("[IncludeParse] Left an include as text: it is not where the page has its text"));
    }
    return kept;
}

}  // namespace

namespace {

// Whether the text holds a raw include's opening: "<<{", "&lt;&lt;{" or "«{".
bool mayHoldRawInclude(const QString& text, Qt::CaseSensitivity cs) {
    // Every raw marker ends in "{": one pass over those, looking back for "<<", "«" or
    // "&lt;&lt;".
    static constexpr QLatin1StringView kEscaped("&lt;&lt;");
    static constexpr char16_t kBrace[] = {u'{'};
    const QStringView view(text);
    // One vector pass: a page's styles and scripts hold many "{".
    return processing::visitEachOf(view, 0, kBrace, [&](qsizetype i) {
        if (i >= 1 && view[i - 1] == u'\u00AB') return true;
        if (i >= 2 && view[i - 1] == u'<' && view[i - 2] == u'<') return true;
        const qsizetype n = kEscaped.size();
        return i >= n && view.mid(i - n, n).compare(kEscaped, cs) == 0;
    }) >= 0;
}

// Which of the two openings of a Markdown include ("<<" and "{{") the text holds, from one pass
// over its "<" and "{": a text without either has no include, and the pass asks for each of
// them.
struct MarkdownIncludeOpenings {
    bool angles = false, braces = false;
};
MarkdownIncludeOpenings markdownIncludeOpenings(QStringView view) {
    static constexpr char16_t kOpeners[] = {u'<', u'{'};
    MarkdownIncludeOpenings found;
    processing::visitEachOf(view, 0, kOpeners, [&](qsizetype i) {
        if (i + 1 < view.size() && view[i + 1] == view[i])
            (view[i] == u'<' ? found.angles : found.braces) = true;
        return found.angles && found.braces;
    });
    return found;
}

// mayHoldRawInclude in any case, asked once of a text: the HTML pass asks it of the same
// text before and after the image references, which on a page without images stay as they
// were (the page's one pass over its literals answers it for the page itself). The text is
// held with its answer, so a text sharing its buffer is that very text.
class RawIncludeAnswer {
  public:
    bool anyCase(const QString& text) {
        if (!m_known || text.constData() != m_text.constData() || text.size() != m_text.size()) {
            m_text = text;
            m_known = true;
            m_answer = mayHoldRawInclude(text, Qt::CaseInsensitive);
        }
        return m_answer;
    }

  private:
    QString m_text;
    bool m_known = false;
    bool m_answer = false;
};

}  // namespace

QString VTWrapIncludedText(const QString& title, const QString& path, const QString& text) {
    const QString safeTitle = MultiMarkdown::escapeHTML(title);
    const QString safePath = MultiMarkdown::escapeHTML(path);
    QString wrapped;
    wrapped.reserve(text.size() + 2 * safeTitle.size() + safePath.size() + 64);
    wrapped += QLatin1String("\n\n<!-- vantry: include [");
    wrapped += safeTitle;
    wrapped += QLatin1String("]{");
    wrapped += safePath;
    wrapped += QLatin1String("} -->\n\n");
    wrapped += text;
    wrapped += QLatin1String("\n\n<!-- vantry: end include [");
    wrapped += safeTitle;
    wrapped += QLatin1String("] -->\n\n");
    return wrapped;
}

VTDocumentIncludes::VTDocumentIncludes(MarkdownDocument& document, VTIncludeSourceFacts facts,
                                       VTIncludeServices services)
    : m_document(document),
      m_facts(std::move(facts)),
      m_services(std::move(services)),
      m_importers(m_services.importers ? m_services.importers : VTDocumentImporters::shared()) {}

QString VTDocumentIncludes::loadKey(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? VTPath::standardizingPath(path) : canonical;
}

QString VTDocumentIncludes::wrapIncludedText(const QString& title, const QString& path,
                                             const QString& text) {
    if (m_services.recordIncludeForTaskCheckboxes)
        m_services.recordIncludeForTaskCheckboxes(path, title);
    return VTWrapIncludedText(title, path, text);
}

QString VTDocumentIncludes::baseURLPath() const {
    return pathOfURL(m_document.baseURL());
}
QString VTDocumentIncludes::baseURLFolder() const {
    return folderOf(baseURLPath());
}
QString VTDocumentIncludes::fileURLPath() const {
    return pathOfURL(m_document.fileURL());
}

bool VTDocumentIncludes::cancelled() const {
    return m_services.isCancelled && m_services.isCancelled();
}

bool VTDocumentIncludes::openAccess(const QString& path) {
    VTIncludeState::of(m_document).addOpenSecurityBookmark(path);
    if (m_services.openAccessFor) return m_services.openAccessFor(path);
    return VTFileAccess::isAccessible(path);
}

bool VTDocumentIncludes::folderAccessible(const QString& folder) {
    if (VTIncludeState::of(m_document).hasOpenSecurityBookmark(folder))
        return VTFileAccess::isAccessible(folder);
    return openAccess(folder);
}

void VTDocumentIncludes::registerCandidates(const QStringList& candidates) {
    if (candidates.isEmpty()) return;
    QVariantList items;
    for (const QString& candidate : candidates) items.append(candidate);
    const QString folder = VASandboxFileAccess::getParentPath(items);
    if (folder.isEmpty()) return;
    if (!folderAccessible(folder)) {
        DDLogError(QStringLiteral("Unable to get permission to access %1").arg(folder));
        return;
    }
    for (const QString& candidate : candidates) m_document.addIncludedFile(candidate);
}

QString VTDocumentIncludes::includeBaseForFiles(const QUrl& baseURL) const {
    const QUrl meta = VTIncludeState::of(m_document).metaBaseURL();
    if (!meta.isEmpty()) return VTPath::standardizingPath(pathOfURL(meta));
    QString base;
    if (!baseURL.isEmpty()) {
        const QString given = pathOfURL(baseURL);
        const QFileInfo info(given);
        if (!info.exists())
            base = baseURLFolder();
        else if (info.isDir())
            base = given;
        else
            base = folderOf(fileURLPath());
    } else if (isFolder(fileURLPath())) {
        base = m_facts.isScrivenerDocument ? folderOf(m_document.origDoc()) : baseURLFolder();
    } else {
        base = folderOf(fileURLPath());
    }
    // Without a folder of its own, a text resolves against the shown file's folder, never
    // against the root.
    if (base.isEmpty()) base = baseURLFolder();
    return VTPath::standardizingPath(base);
}

QString VTDocumentIncludes::insertIncludedFiles(const QString& text, const QUrl& baseURL,
                                                bool willProcess) {
    getMetaBaseURL();
    const QString base = includeBaseForFiles(baseURL);
    DDLogInfo((willProcess ? QStringLiteral("Inserting included files (processed) from %1")
                           : QStringLiteral("Inserting included files (raw) from %1"))
                  .arg(base));

    if (text.isEmpty()) {
        DDLogWarn(QStringLiteral("Empty input"));
        return text;
    }
    static const Regex kMarkdownIncludeLine(
        QStringLiteral("(?m:^<<(?:\\[(.*?)\\])?\\[(.+?)\\](?!\\())"));
    RawIncludeAnswer rawInclude;
    // The HTML pass's gates are answered from one pass over the page.
    const VTIncludeLiterals literals(text, !willProcess);
    const MarkdownIncludeOpenings openings =
        willProcess ? markdownIncludeOpenings(text) : MarkdownIncludeOpenings();
    if (!willProcess) {
        if ((literals.codeBlock ||
             (literals.preTag && processing::containsIgnoringCase(text, QLatin1String("mermaid")) &&
              holdsMermaidCodeBlock(text))) &&
            !literals.rawAsWritten) {
            DDLogDebug(QStringLiteral("Skipping HTML-phase include pass; Mermaid already present"));
            return text;
        }
    } else if (!(openings.angles && kMarkdownIncludeLine.hasMatch(text)) &&
               (vtscan::indexOfAround(text, QLatin1StringView("vantry: end include"), 6) >= 0 ||
                literals.codeBlock ||
                vtscan::contains(text, QLatin1StringView("VTHTMLCOMMENT-")))) {
        DDLogDebug(QStringLiteral("Skipping redundant markdown include pass; already expanded"));
        return text;
    }

    // The document's own file counts as loaded, so that a file including it back meets the
    // loop guard at once instead of one level deeper.
    if (baseURL.isEmpty() && m_depth == 0) {
        const QString own = baseURLPath();
        if (isFile(own) && !VTIncludeState::of(m_document).fileLoadCountContains(loadKey(own)))
            VTIncludeState::of(m_document).appendFileLoadCount(loadKey(own));
    }

    if (willProcess) {
        if (auto merged = handleIndexFile(text, base)) return *merged;
    }

    QString work = text;
    if (literals.isFor(work) ? literals.rawOpening : vtscan::contains(work, QLatin1StringView("<<{"))) {
        static const Regex kRawTilde(QStringLiteral("^<<\\{(.*?)\\}"),
                                     platform::RegexCaseInsensitive | platform::RegexMultiline);
        const QString source = work;
        // Only an include's: a line left as text (in an attribute, say) keeps its "~", not the
        // user's home.
        QList<VTNSString::scanning::Edit> edits;
        for (const RegexMatch& m : atPageTextOnly(source, kRawTilde.allMatches(source), willProcess)) {
            const QString target = m.captured(source, 1);
            if (!target.startsWith(QLatin1Char('~'))) continue;
            edits.append({m.start(), m.end(), QStringLiteral("<<{%1}").arg(VTNSString::absolutePath(target))});
        }
        if (!edits.isEmpty()) work = VTNSString::scanning::applyEdits(source, edits);
    }

    static const Regex kMarkdownPattern(
        QStringLiteral("^(?:<<(?:\\[(.*?)\\])?\\[(.*?)\\](?!\\()|\\{\\{(?!TOC)(.*?)\\}\\})"),
        platform::RegexCaseInsensitive | platform::RegexMultiline);
    static const Regex kHTMLPattern(
        QStringLiteral("^\\s*(?:<<|<p\\b[^>]*>\\s*(?:&lt;&lt;|«))\\{(?!\\{)(.*?)\\}(?:\\s*?</p>)?"),
        platform::RegexCaseInsensitive | platform::RegexMultiline);
    const Regex& pattern = willProcess ? kMarkdownPattern : kHTMLPattern;
    auto targetOf = [willProcess](const RegexMatch& m, const QString& subject) {
        if (!willProcess) return m.captured(subject, 1);
        const QString transclusion = m.captured(subject, 3);
        return transclusion.isEmpty() ? m.captured(subject, 2) : transclusion;
    };

    // An HTML include opens with one of the raw markers; a page without one has none.
    auto findIncludeMatches = [&](const QString& subject) {
        if (!willProcess &&
            !(literals.isFor(subject) ? literals.rawAnyCase : rawInclude.anyCase(subject)))
            return QList<RegexMatch>();
        if (!willProcess) return atPageTextOnly(subject, pattern.allMatches(subject), false);
        // Every Markdown include opens with "<<" or "{{": only those places are tried.
        if (subject.constData() == text.constData() && subject.size() == text.size() &&
            !openings.angles && !openings.braces)
            return QList<RegexMatch>();
        return atPageTextOnly(subject,
                              pattern.allMatchesAt(subject, processing::LiteralStarts(subject, {u"<<", u"{{"})),
                              true);
    };
    // The matches are sought before and after the image references are resolved, which on
    // most texts leaves the very text it was given: its matches are those found before. The
    // text is held with them, so a text sharing its buffer is that very text.
    QString matchedText;
    QList<RegexMatch> matched;
    bool matchedKnown = false;
    auto includeMatches = [&](const QString& subject) {
        if (!matchedKnown || subject.constData() != matchedText.constData() ||
            subject.size() != matchedText.size()) {
            matched = findIncludeMatches(subject);
            matchedText = subject;
            matchedKnown = true;
        }
        return matched;
    };
    QStringList candidates;
    for (const RegexMatch& m : includeMatches(work)) {
        const auto target = filteredIncludeTarget(targetOf(m, work));
        if (!target) continue;
        const QString path = resolvedIncludeTarget(*target, base);
        if (existsAtPath(path) && !candidates.contains(path)) candidates.append(path);
    }

    if (literals.isFor(work) && literals.pageTriggers
            ? literals.vantry
            : processing::containsWordIgnoringCase(work, QLatin1StringView("vantry"), 0)) {
        static const Regex kMarkerComment(
            QStringLiteral("<!--\\s*vantry:\\s*include\\s*\\[(.*?)\\]\\{(.*?)\\}"),
            platform::RegexCaseInsensitive);
        // Tried only at a comment start that the label follows: every page holds the word (the
        // wrapper's end comment), few of its comments are markers.
        for (const RegexMatch& m : kMarkerComment.allMatchesAt(
                 work, [&work](qsizetype from) { return VTNextMarkerCommentStart(work, from); })) {
            const QString raw = m.captured(work, 2);
            if (raw.isEmpty()) continue;
            // Marker paths are written escaped.
            const QString path = VTPath::standardizingPath(
                percentDecoded(VTNSString::stringByConvertingHTMLEntities(raw)));
            if (!existsAtPath(path) || candidates.contains(path)) continue;
            candidates.append(path);
            DDLogDebug(QStringLiteral("[IncludeParse] added marker-comment include %1").arg(path));
        }
    }

    work = resolveImageReferences(work, willProcess, base, candidates);
    work = rewriteBundleAssetPaths(work);
    work = rewriteImagePaths(work, base, candidates, &literals);
    registerCandidates(candidates);

    const QList<RegexMatch> matches = includeMatches(work);
    QList<std::optional<QString>> replacements(matches.size());
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const RegexMatch& m = matches[i];
        const auto target = filteredIncludeTarget(targetOf(m, work));
        if (!target) continue;
        const QString path = resolvedIncludeTarget(*target, base);
        QString title;
        if (willProcess && !m.hasGroup(3)) title = m.captured(work, 1);
        const auto loaded = loadIncludedFile(QUrl::fromLocalFile(path), title, true);
        if (!loaded) continue;
        replacements[i] = QLatin1Char('\n') + *loaded + QLatin1Char('\n');
        m_document.addIncludedFile(path);
    }
    QList<VTNSString::scanning::Edit> edits;
    for (qsizetype i = 0; i < matches.size(); ++i) {
        if (!replacements[i]) continue;
        edits.append({matches[i].start(), matches[i].end(), *replacements[i]});
    }
    if (!edits.isEmpty()) work = VTNSString::scanning::applyEdits(work, edits);

    if (m_facts.isHTML) watchHTMLResources(work, base);
    return work;
}
