// Images and resources of the text of an include pass: references rewritten so that they
// resolve from the document's folder, bundle asset paths made absolute, and the images,
// stylesheets and scripts the text uses added to the watch list.
#include <QHash>
#include <QSet>
#include <algorithm>
#include <mutex>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/document/MarkdownDocument.h"
#include "app/pipeline/DocumentIncludes.h"
#include "app/document/VTFileAccess.h"
#include "app/document/ImageVariants.h"
#include "app/document/VTIncludeState.h"
#include "app/pipeline/IncludeSupport.h"
#include "app/pipeline/WideScans.h"
#include "app/processing/VTTextScan.h"
#include "app/processing/TextSearch.h"
#include "app/processing/TextScanning.h"
#include "app/document/VTDocumentPaths.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebSchemes.h"

using platform::Regex;
using platform::RegexMatch;
using VTNSString::scanning::Edit;

namespace includes {

namespace {

bool isRemoteReference(const QString& reference) {
    return reference.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
           reference.startsWith(QLatin1String("https:"), Qt::CaseInsensitive) ||
           reference.startsWith(QLatin1String("data:"), Qt::CaseInsensitive) ||
           reference.contains(QLatin1String("://"));
}

void addLocalImage(QString reference, const QString& basePath, QStringList& files,
                   QSet<QString>& seen) {
    reference = VTNSString::scanning::trimmedBlanksAndNewlines(reference);
    if (reference.isEmpty() || isRemoteReference(reference) || seen.contains(reference)) return;
    seen.insert(reference);
    for (QChar cut : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = reference.indexOf(cut);
        if (at >= 0) reference.truncate(at);
    }
    reference = percentDecoded(reference);
    if (reference.isEmpty()) return;
    QString path;
    // A picture the include pass named by the page scheme's name for its folder is watched
    // where it lies.
    if (reference.startsWith(QLatin1String(platform::kServedFoldersRoot)))
        path = platform::realPathOfServed(reference);
    else if (reference.startsWith(QLatin1Char('/')) || reference.startsWith(QLatin1Char('~')))
        path = VTPath::standardizingPath(reference);
    else
        path = VTPath::standardizingPath(VTPath::appendingPathComponent(basePath, reference));
    if (isFile(path) && !files.contains(path)) files.append(path);
}

// The places an "<img" tag may open in any case: each "<" followed by "img" in any case (a
// character outside ASCII counts as a possible letter, since case folding may still make one).
qsizetype nextImageTagOpening(const QString& text, qsizetype from) {
    static constexpr char16_t kName[] = u"img";
    static constexpr char16_t kOpen[] = {u'<'};
    // One vector pass over the "<"s: a page has one every few characters.
    bool past = false;
    const qsizetype found = processing::visitEachOf(text, from, kOpen, [&](qsizetype i) {
        if (i + 3 >= text.size()) return past = true;
        bool may = true;
        for (int k = 0; k < 3 && may; ++k) {
            const char16_t c = text[i + 1 + k].unicode();
            may = c >= 0x80 || c == kName[k] || c == kName[k] - 32;
        }
        return may;
    });
    return past ? -1 : found;
}

// The places a Markdown image reference or an "<img src=" may begin.
class LiteralStartsOrImageTag {
  public:
    explicit LiteralStartsOrImageTag(const QString& text) : m_text(&text) {}
    qsizetype operator()(qsizetype from) {
        if (m_tag == -2 || (m_tag >= 0 && m_tag < from)) m_tag = nextImageTagOpening(*m_text, from);
        qsizetype bracket = nextBracket(from);
        while (bracket >= 0 && !mayReferToImage(bracket)) bracket = nextBracket(bracket + 1);
        if (m_tag < 0) return bracket;
        return bracket < 0 ? m_tag : std::min(m_tag, bracket);
    }

  private:
    // The first "](" or "]:" at or after `from`, or -1: found at each "]" in one wide pass (a
    // Markdown text is full of brackets that open no link), each place looked for once however
    // often it is asked.
    qsizetype nextBracket(qsizetype from) {
        if (from >= m_bracketFrom && (m_bracket < 0 ? m_bracketFrom >= 0 : from <= m_bracket))
            return m_bracket;
        static constexpr char16_t kClose[] = {u']'};
        const QString& text = *m_text;
        m_bracketFrom = from;
        m_bracket = processing::visitEachOf(text, from, kClose, [&text](qsizetype i) {
            return i + 1 < text.size() && (text[i + 1] == u'(' || text[i + 1] == u':');
        });
        return m_bracket;
    }

    // Whether the reference after the "](" or "]:" at `at` can be a local image: after "]("
    // it does not start with "http"; after "]:" and its white space, and after "](", an image
    // extension's "." (or a character outside ASCII, which case folding may make one) comes
    // before the first ")", "?", quote or line end. Only a certain "no" skips the place; the
    // pattern decides the rest. A footnote's or reference's sentence has its "." but rarely
    // an image extension.
    bool mayReferToImage(qsizetype at) const {
        const QString& text = *m_text;
        qsizetype i = at + 2;
        if (text[at + 1] == u':') {
            auto asciiSpace = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
            if (i >= text.size()) return false;
            if (text[i].unicode() >= 0x80) return true;  // other white space is the pattern's
            if (!asciiSpace(text[i].unicode())) return false;
            while (i < text.size() && asciiSpace(text[i].unicode())) ++i;
            if (i < text.size() && text[i].unicode() >= 0x80) return true;
        } else if (i + 4 <= text.size()) {
            bool http = true;
            for (qsizetype k = 0; k < 4 && http; ++k) {
                const char16_t c = text[i + k].unicode();
                http = c < 0x80 && QChar(c).toLower() == QLatin1Char("http"[k]);
            }
            if (http) return false;
        }
        return mayEndInImageFrom(i);
    }

    // Whether an image extension's "." or a character outside ASCII stands between `i` and
    // the first ")", "?", quote or line end after it. Places that follow one another on a line
    // share the search: a line of many "](" is read once, not once per place, keeping the last
    // such place before its stop.
    bool mayEndInImageFrom(qsizetype i) const {
        const QString& text = *m_text;
        if (!(i >= m_scannedFrom && i <= m_stop)) {
            qsizetype k = i, last = -1;
            for (; k < text.size(); ++k) {
                const char16_t c = text[k].unicode();
                if (c == u')' || c == u'?' || c == u'"' || c == u'\n' || c == u'\r') break;
                if (c >= 0x80 || (c == u'.' && imageExtensionAt(k + 1))) last = k;
            }
            m_scannedFrom = i;
            m_stop = k;
            m_lastMay = last;
        }
        return m_lastMay >= i;
    }

    // Whether one of the pattern's extensions starts at `at`, ASCII letters in any case.
    bool imageExtensionAt(qsizetype at) const {
        static constexpr std::string_view kExtensions[] = {"jpg", "jpeg", "gif", "png",
                                                           "svg", "pdf",  "webp", "avif"};
        const QString& text = *m_text;
        for (std::string_view extension : kExtensions) {
            if (at + qsizetype(extension.size()) > text.size()) continue;
            bool same = true;
            for (size_t k = 0; k < extension.size() && same; ++k) {
                char16_t c = text[at + qsizetype(k)].unicode();
                if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
                same = c == char16_t(extension[k]);
            }
            if (same) return true;
        }
        return false;
    }

    const QString* m_text;
    // The last search of nextBracket(): where it started (-1: none yet) and what it found.
    qsizetype m_bracketFrom = -1;
    qsizetype m_bracket = -1;
    qsizetype m_tag = -2;
    // The last search of mayEndInImageFrom(): where it started, its stop and the last place
    // before the stop that may end an image reference (-1: none).
    mutable qsizetype m_scannedFrom = -1;
    mutable qsizetype m_stop = -2;
    mutable qsizetype m_lastMay = -1;
};

}  // namespace

namespace {

// The last text read whole for the page words, with its answers. A render reads its body, then
// its page, which holds that body as it stands: the page is then read only around it.
std::mutex g_lastReadMutex;
std::optional<VTIncludeLiterals> g_lastRead;
// Places this near either end of the part are read in the page too: what the answers stand for
// spans at most twelve characters, and may take in characters on either side of the part.
constexpr qsizetype kAroundPart = 16;

}  // namespace

VTIncludeLiterals::VTIncludeLiterals(const QString& text, bool pageTriggersToo)
    : pageTriggers(pageTriggersToo), m_text(text) {
    static constexpr char16_t kAnchors[] = {u'V', u'{', u']', u'!'};
    const QStringView view(text);
    if (!pageTriggers) {
        processing::visitEachOf(view, 0, kAnchors, [&](qsizetype i) { return literalAt(view, i); });
        return;
    }
    std::optional<VTIncludeLiterals> last;
    {
        std::lock_guard<std::mutex> lock(g_lastReadMutex);
        last = g_lastRead;
    }
    if (!(last && findAroundPart(view, *last))) findWithPageWords(view, 0, view.size());
    std::lock_guard<std::mutex> lock(g_lastReadMutex);
    g_lastRead = *this;
}

void forgetLastPageRead() {
    std::optional<VTIncludeLiterals> gone;
    std::lock_guard<std::mutex> lock(g_lastReadMutex);
    std::swap(gone, g_lastRead);
}

// Whether the text holds the part the answers were found in (each answer is whether something
// stands somewhere): its answers are then those of the part with those of the rest of the
// text and of the places where the part meets it.
bool VTIncludeLiterals::findAroundPart(QStringView view, const VTIncludeLiterals& part) {
    const QStringView inner(part.m_text);
    if (inner.size() >= view.size()) return false;
    const qsizetype at = VTPlaceOfPart(view, inner);
    if (at < 0) return false;
    codeBlock = part.codeBlock;
    rawOpening = part.rawOpening;
    linkOpening = part.linkOpening;
    referenceColon = part.referenceColon;
    imageOpening = part.imageOpening;
    rawAsWritten = part.rawAsWritten;
    rawAnyCase = part.rawAnyCase;
    preTag = part.preTag;
    vantry = part.vantry;
    imageTag = part.imageTag;
    sourceSet = part.sourceSet;
    const qsizetype end = at + inner.size();
    findWithPageWords(view, 0, std::min(at + kAroundPart, view.size()));
    findWithPageWords(view, std::max<qsizetype>(end - kAroundPart, 0), view.size());
    return true;
}

// Each literal is found at its first character but the raw openings, found at their "{" (a
// page is full of "<"). True once all are found.
bool VTIncludeLiterals::literalAt(QStringView view, qsizetype i) {
    static constexpr QLatin1StringView kCodeBlock("VTCODEBLOCK-");
    static constexpr QLatin1StringView kEscaped("&lt;&lt;");
    const qsizetype n = view.size();
    switch (view[i].unicode()) {
        case u'V':
            if (!codeBlock && i + kCodeBlock.size() <= n && view.mid(i, kCodeBlock.size()) == kCodeBlock)
                codeBlock = true;
            break;
        case u'{': {
            const bool doubled = i >= 2 && view[i - 1] == u'<' && view[i - 2] == u'<';
            if (doubled) rawOpening = true;
            if (!pageTriggers || rawAsWritten) break;
            if (doubled || (i >= 1 && view[i - 1] == u'\u00AB')) {
                rawAsWritten = rawAnyCase = true;
            } else if (i >= kEscaped.size() && view[i - 1] == u';') {
                const QStringView before = view.mid(i - kEscaped.size(), kEscaped.size());
                if (before.compare(kEscaped, Qt::CaseSensitive) == 0)
                    rawAsWritten = rawAnyCase = true;
                else if (before.compare(kEscaped, Qt::CaseInsensitive) == 0)
                    rawAnyCase = true;
            }
            break;
        }
        case u']':
            if (i + 1 < n && view[i + 1] == u'(') linkOpening = true;
            if (i + 1 < n && view[i + 1] == u':') referenceColon = true;
            break;
        case u'!':
            if (i + 1 < n && view[i + 1] == u'[') imageOpening = true;
            break;
        default:
            break;
    }
    return codeBlock && rawOpening && linkOpening && referenceColon && imageOpening &&
           (!pageTriggers || rawAsWritten);
}

// The literals, and "<img", "<pre", "vantry" and "srcset" in any case as containsIgnoringCase
// finds them, in one pass: a word is compared only where the two characters a match needs
// there as ASCII stand ("<i", "<p", "va", or "rc" one on; only "s" and "k" have forms outside
// ASCII).
void VTIncludeLiterals::findWithPageWords(QStringView view, qsizetype from, qsizetype to) {
    static constexpr QLatin1StringView kImage("<img"), kPre("<pre"), kWord("vantry"),
        kSourceSet("srcset");
    const qsizetype n = view.size();
    const char16_t* p = reinterpret_cast<const char16_t*>(view.utf16());
    const auto holdsAt = [&](QLatin1StringView literal, qsizetype at) {
        return at >= 0 && at + literal.size() <= n && processing::asciiMayMatchAt(view, at, literal) &&
               view.mid(at, literal.size()).compare(literal, Qt::CaseInsensitive) == 0;
    };
    const auto folded = [](char16_t c) { return char16_t(c | 0x20); };
    bool literalsFound = false, wordsFound = false;
    const auto visit = [&](qsizetype i) {
        const char16_t a = p[i];
        if (!literalsFound && (a == u'V' || a == u'{' || a == u']' || a == u'!'))
            literalsFound = literalAt(view, i);
        if (!wordsFound && i + 1 < n) {
            const char16_t b = folded(p[i + 1]);
            if (a == u'<') {
                if (b == u'i' && !imageTag) imageTag = holdsAt(kImage, i);
                if (b == u'p' && !preTag) preTag = holdsAt(kPre, i);
            } else if (folded(a) == u'v' && b == u'a' && !vantry) {
                vantry = holdsAt(kWord, i);
            } else if (folded(a) == u'r' && b == u'c' && !sourceSet) {
                sourceSet = holdsAt(kSourceSet, i - 1);
            }
            wordsFound = imageTag && preTag && vantry && sourceSet;
        }
        return literalsFound && wordsFound;
    };
    qsizetype i = from;
#if defined(__SSE2__)
    // Sixteen places at a time, as bytes: a character past Latin-1 becomes 0 or 255, neither of
    // which is, or folds to, one of the ASCII characters looked for.
    const auto bytesAt = [p](qsizetype at) {
        return _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 8)));
    };
    const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const __m128i caseBit = _mm_set1_epi8(0x20);
    for (; i + 16 <= to && i + 17 <= n; i += 16) {
        const __m128i x = bytesAt(i);
        __m128i hits = _mm_setzero_si128();
        if (!literalsFound)
            hits = _mm_or_si128(_mm_or_si128(is(x, 'V'), is(x, '{')), _mm_or_si128(is(x, ']'), is(x, '!')));
        if (!wordsFound) {
            const __m128i y = _mm_or_si128(bytesAt(i + 1), caseBit);
            const __m128i fx = _mm_or_si128(x, caseBit);
            const __m128i tags = _mm_and_si128(is(x, '<'), _mm_or_si128(is(y, 'i'), is(y, 'p')));
            const __m128i words = _mm_or_si128(_mm_and_si128(is(fx, 'v'), is(y, 'a')),
                                               _mm_and_si128(is(fx, 'r'), is(y, 'c')));
            hits = _mm_or_si128(hits, _mm_or_si128(tags, words));
        }
        for (unsigned mask = unsigned(_mm_movemask_epi8(hits)); mask; mask &= mask - 1)
            if (visit(i + __builtin_ctz(mask))) return;
    }
#endif
    for (; i < to; ++i)
        if (visit(i)) return;
}

void collectImagePathsFromContent(const QString& text, const QString& basePath,
                                  QStringList& filesToInclude, std::optional<bool> mayHoldImageTag,
                                  const VTIncludeLiterals* literals) {
    if (text.isEmpty() || basePath.isEmpty()) return;
    static const Regex kImgSource(QStringLiteral("<img\\b[^>]*?\\ssrc\\s*=\\s*[\"']([^\"']+)[\"']"),
                                  platform::RegexCaseInsensitive);
    static const Regex kSourceSet(QStringLiteral("\\ssrcset\\s*=\\s*[\"']([^\"']+)[\"']"),
                                  platform::RegexCaseInsensitive);
    static const Regex kMarkdownImage(QStringLiteral("!\\[[^\\]\\n]*\\]\\(\\s*<?([^)\\s>]+)"));
    QSet<QString> seen;  // references already looked at
    const bool triggersKnown = literals && literals->pageTriggers && literals->isFor(text);
    // Both tag patterns need an "=", which has no other case: a text without one, as most
    // Markdown is, is not read for their words. Asked once, and only when the words are not known.
    std::optional<bool> equalsSign;
    const auto mayHoldAttribute = [&] {
        if (!equalsSign) equalsSign = QStringView(text).contains(u'=');
        return *equalsSign;
    };
    // Searched only when not known: value_or would search in any case.
    if (!mayHoldImageTag)
        mayHoldImageTag = triggersKnown ? literals->imageTag
                                        : mayHoldAttribute() &&
                                              processing::containsIgnoringCase(text, QLatin1String("<img"));
    if (*mayHoldImageTag) {
        const auto openings = [&text](qsizetype from) { return nextImageTagOpening(text, from); };
        for (const RegexMatch& m : kImgSource.allMatchesAt(text, openings))
            addLocalImage(m.captured(text, 1), basePath, filesToInclude, seen);
    }
    // Anchored at its "c", rarer in running text than the "r".
    if (triggersKnown ? literals->sourceSet
                      : mayHoldAttribute() &&
                            processing::containsWordIgnoringCase(text, QLatin1StringView("srcset"), 2)) {
        for (const RegexMatch& m : kSourceSet.allMatches(text)) {
            for (const QString& candidate : m.captured(text, 1).split(QLatin1Char(','))) {
                const QString trimmed = candidate.trimmed();
                addLocalImage(trimmed.section(QLatin1Char(' '), 0, 0), basePath, filesToInclude,
                              seen);
            }
        }
    }
    if (literals && literals->isFor(text) ? literals->imageOpening
                                          : vtscan::contains(text, QLatin1StringView("!["))) {
        // Every match opens with "![": only those places are tried.
        for (const RegexMatch& m : kMarkdownImage.allMatchesAt(text, processing::LiteralStarts(text, {u"!["})))
            addLocalImage(m.captured(text, 1), basePath, filesToInclude, seen);
    }
}

}  // namespace includes

using namespace includes;

QString VTDocumentIncludes::imageFolder() const {
    if (m_facts.isScrivenerDocument) return folderOf(m_document.originalFileLocation());
    if (m_facts.isPDFImportDocument)
        return m_facts.docxAssetPath.isEmpty() ? m_facts.pdfImportCacheDirectory
                                               : m_facts.docxAssetPath;
    return baseURLFolder();
}

QString VTDocumentIncludes::resolveImageReferences(const QString& text, bool willProcess,
                                                   const QString& base, QStringList& candidates) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const QString form = willProcess ? QStringLiteral("markdown") : QStringLiteral("html");
    auto watch = [&candidates](const QSet<QString>& watched) {
        QStringList files(watched.begin(), watched.end());
        files.sort();
        for (const QString& file : files)
            if (!candidates.contains(file)) candidates.append(file);
    };
    QString work = text;

    if (defaults.boolForKey(QStringLiteral("resolveDocCImages"))) {
        QString root = VTDocCImageResolver::doccCatalogRootForBaseURL(m_document.baseURL(),
                                                                      m_document.fileURL(), base);
        if (root.isEmpty()) {
            for (const QString& path : {m_document.origDoc(), m_document.originalFileLocation(),
                                        baseURLPath(), fileURLPath(), base}) {
                if (path.isEmpty()) continue;
                root = VTDocCImageResolver::doccCatalogRootForPath(path);
                if (!root.isEmpty()) break;
            }
        }
        if (root.isEmpty()) {
            DDLogInfo(
                QStringLiteral(
                    "[DocC] No .docc catalog for baseURL=%1 fileURL=%2 currentBase=%3 origDoc=%4")
                    .arg(baseURLPath(), fileURLPath(), base, m_document.origDoc()));
        } else {
            if (!VTFileAccess::isAccessible(root)) openAccess(root);
            QSet<QString> watched;
            const QString rewritten =
                willProcess
                    ? VTDocCImageResolver::resolveDocCImageReferencesInMarkdown(work, root,
                                                                                &watched)
                    : VTDocCImageResolver::resolveDocCImageReferencesInHTML(work, root, &watched);
            QString resources = VTDocCImageResolver::resourcesDirectoryForCatalogRoot(root);
            if (resources.isEmpty()) resources = QStringLiteral("(missing)");
            DDLogInfo(QStringLiteral("[DocC] %1 catalog=%2 resources=%3 changed=%4 watched=%5")
                          .arg(form, root, resources,
                               rewritten != work ? QStringLiteral("YES") : QStringLiteral("NO"))
                          .arg(watched.size()));
            work = rewritten;
            watch(watched);
        }
    } else {
        DDLogInfo(QStringLiteral("[DocC] Skipped (resolveDocCImages preference is off)"));
    }

    if (!defaults.boolForKey(QStringLiteral("resolveDarkImageVariants"))) {
        DDLogInfo(
            QStringLiteral("[ImageVariants] Skipped (resolveDarkImageVariants preference is off)"));
    } else if (!base.isEmpty()) {
        QSet<QString> watched;
        const QString rewritten =
            willProcess
                ? VTImageVariantResolver::resolveDarkVariantsInMarkdown(work, base, &watched)
                : VTImageVariantResolver::resolveDarkVariantsInHTML(work, base, &watched);
        DDLogInfo(
            QStringLiteral("[ImageVariants] %1 base=%2 changed=%3 watched=%4")
                .arg(form, base, rewritten != work ? QStringLiteral("YES") : QStringLiteral("NO"))
                .arg(watched.size()));
        work = rewritten;
        watch(watched);
    }
    return work;
}

QString VTDocumentIncludes::rewriteBundleAssetPaths(const QString& text) {
    const bool bundleKind = m_facts.isTextBundle || m_facts.isiThoughtsDocument ||
                            m_facts.isFerventMindDocument || m_facts.isDOCXDocument ||
                            m_facts.isPDFImportDocument;
    if (!bundleKind || VTIncludeState::of(m_document).processedTextPackIncludes()) return text;
    static const Regex kAsset(
        QStringLiteral("(?:\\.\\.\\/)*(assets\\/.*?(?:jpe?g|gif|pdf|png|webp|avif|docx))"),
        platform::RegexCaseInsensitive | platform::RegexMultiline);
    static const Regex kRelative(QStringLiteral("^(?!\\/|~)\\S"));
    const QStringList watchedList = m_document.includedFiles();
    const QSet<QString> watched(watchedList.begin(), watchedList.end());
    const QString folder = baseURLFolder();
    QList<Edit> edits;
    if (text.contains(QLatin1String("assets/"), Qt::CaseInsensitive)) {
        for (const RegexMatch& m : kAsset.allMatches(text)) {
            const QString asset = m.captured(text, 1);
            if (!kRelative.hasMatch(asset) || watched.contains(asset)) continue;
            const QString path =
                VTPath::standardizingPath(folder + QLatin1Char('/') + percentDecoded(asset));
            // The page names it by the page scheme's name for its folder: a page's style can
            // read the attribute and send away where the user's files lie. Text for other
            // programs keeps the real path.
            edits.append({m.start(), m.end(),
                           urlPathForm(m_services.forPage ? platform::servedPathOfFile(path) : path)});
            // Watched once, under its plain path, and only when it is there.
            if (isFile(path)) m_document.addIncludedFile(path);
        }
    }
    VTIncludeState::of(m_document).setProcessedTextPackIncludes(true);
    return edits.isEmpty() ? text : VTNSString::scanning::applyEdits(text, edits);
}

QString VTDocumentIncludes::rewriteImagePaths(const QString& text, const QString& base,
                                              QStringList& candidates,
                                              const VTIncludeLiterals* literals) {
    if (m_facts.isTextBundle || m_facts.isiThoughtsDocument || m_facts.isFerventMindDocument)
        return text;
    static const Regex kFence(
        QStringLiteral("(?ms)^[ \\t]*[`~]{3,}[^`\\n]*\\n.*?^[ \\t]*[`~]{3,}[ \\t]*$"));
    static const Regex kImage(
        QStringLiteral("(<img src=\"|\\](?:\\(|:\\s+))(?!http)([^\\)?\"\\n\\r]+?\\.(?:jpe?g|gif|"
                       "png|svg|pdf|webp|avif))(?:\\?[^\"\\s]*)?"),
        platform::RegexCaseInsensitive | platform::RegexMultiline);
    static const Regex kRelative(QStringLiteral("^(?!\\/|~)\\S"));
    static const Regex kURL(QStringLiteral("^\\w+:\\/\\/"));

    QString work = text;
    // Whether the text holds "<img" in any case, once asked: the collection below asks it again
    // of the same text when no reference was rewritten.
    std::optional<bool> imageTag;
    const bool known = literals && literals->isFor(text);
    const auto holdsImageTag = [&] {
        if (!imageTag)
            imageTag = known && literals->pageTriggers
                           ? literals->imageTag
                           : processing::containsIgnoringCase(text, QLatin1String("<img"));
        return *imageTag;
    };
    const bool mayHaveImages =
        (known ? literals->linkOpening : vtscan::contains(text, QLatin1StringView("]("))) ||
        (known ? literals->referenceColon : vtscan::contains(text, QLatin1StringView("]:"))) ||
        holdsImageTag();
    if (mayHaveImages) {
        // The fences are found once the first image reference needs them: a text with links
        // and no images, or whose images all stay, never looks for them.
        QList<std::pair<qsizetype, qsizetype>> fences;  // in text order, not overlapping
        bool fencesFound = false;
        auto insideFence = [&](qsizetype start, qsizetype end) {
            if (!fencesFound) {
                fencesFound = true;
                if (vtscan::contains(text, QLatin1StringView("```")) ||
                    vtscan::contains(text, QLatin1StringView("~~~"))) {
                    const auto openings = [&text](qsizetype from) {
                        return processing::nextFenceOpening(text, from);
                    };
                    for (const RegexMatch& m : kFence.allMatchesAt(text, openings))
                        fences.append({m.start(), m.end()});
                }
            }
            auto it = std::upper_bound(fences.begin(), fences.end(), start,
                                       [](qsizetype s, const auto& f) { return s < f.second; });
            return it != fences.end() && it->first < end;
        };
        const QStringList watchedList = m_document.includedFiles();
        const QSet<QString> watched(watchedList.begin(), watchedList.end());
        const QString folder = imageFolder();
        // One answer per reference (nothing: the reference stays); the document's resolver
        // walks the folders of every included file.
        QHash<QString, std::optional<QString>> answers;
        auto answerFor = [&](const QString& reference) -> std::optional<QString> {
            if (!kRelative.hasMatch(reference) || kURL.hasMatch(reference) ||
                watched.contains(reference) ||
                existsAtPath(VTPath::standardizingPath(folder + QLatin1Char('/') + reference)))
                return std::nullopt;
            // The text's own folder first: an image beside the included file is the one it
            // means, even when another included file's folder has one of that name.
            const QString beside =
                VTPath::standardizingPath(base + QLatin1Char('/') + percentDecoded(reference));
            std::optional<QString> resolved;
            if (isFile(beside))
                resolved = beside;
            else
                resolved = VTDocumentPaths::of(m_document)
                               .resolvedFilesystemPathForImageReference(reference);
            QString newPath;
            if (resolved && isFile(*resolved)) {
                newPath = VTDocumentPaths::of(m_document)
                              .documentRelativePathForFilesystemPath(*resolved);
            } else {
                newPath = percentDecoded(base + QLatin1Char('/') + reference);
                newPath.remove(QLatin1String("file://"));
                if (!folder.isEmpty()) newPath.remove(folder + QLatin1Char('/'));
                // No file found, and the path would stay the one written: the reference stays
                // as written (its escapes and encoding too), never re-encoded.
                if (newPath == percentDecoded(reference)) return std::nullopt;
            }
            // A file outside the document's folder: the page names it by the page scheme's
            // name for its folder, since its path would spell out where the user's files lie
            // (a page's style can read it and send it away). Text for other programs keeps the
            // real path.
            if (newPath.startsWith(QLatin1Char('/')) && m_services.forPage)
                newPath = platform::servedPathOfFile(newPath);
            return urlPathForm(newPath);
        };
        QList<Edit> edits;
        // A reference follows "<img src=" or a "](" or "]:" (the bracket has no other case).
        LiteralStartsOrImageTag starts(text);
        for (const RegexMatch& m : kImage.allMatchesAt(text, starts)) {
            // A reference that stays as written is left alone inside a fence or out, so until
            // one would change, the fences (a scan of every block) are not looked for. Past a
            // few distinct references they are asked first: each answer costs file lookups.
            const bool fencesFirst = fencesFound || answers.size() >= 64;
            if (fencesFirst && insideFence(m.start(), m.end())) continue;
            QString reference = VTNSString::scanning::trimmedBlanksAndNewlines(m.captured(text, 2));
            // A destination written "<path with spaces>" (as PDF imports write every picture):
            // the brackets are the link's syntax, not the path's, and stay around the new path.
            const bool angled = m.captured(text, 1) != QLatin1String("<img src=\"") &&
                                reference.startsWith(QLatin1Char('<'));
            if (angled) reference = VTNSString::scanning::trimmedBlanksAndNewlines(reference.mid(1));
            if (reference.startsWith(QLatin1String("file://"))) reference.remove(0, 7);
            auto known = answers.constFind(reference);
            if (known == answers.constEnd())
                known = answers.insert(reference, answerFor(reference));
            if (!known.value()) continue;
            if (!fencesFirst && insideFence(m.start(), m.end())) continue;
            // The query that is dropped ends before the ")" closing a Markdown link.
            qsizetype end = m.end();
            if (m.captured(text, 1) == QLatin1String("](")) {
                const qsizetype close = text.indexOf(QLatin1Char(')'), m.end(2));
                if (close >= 0 && close < end) end = close;
            }
            if (angled) {
                const qsizetype closing = text.indexOf(QLatin1Char('>'), m.end(2));
                if (closing >= 0 && closing < end) end = closing;
            }
            edits.append({m.start(), end,
                          m.captured(text, 1) + (angled ? QStringLiteral("<") : QString()) +
                              *known.value()});
        }
        if (!edits.isEmpty()) work = VTNSString::scanning::applyEdits(text, edits);
    }
    // The rewritten references resolve from the document's folder, so the images are looked
    // up there.
    QString collectBase = VTDocumentPaths::of(m_document).documentBaseDirectoryForLinks();
    if (collectBase.isEmpty()) collectBase = baseURLFolder();
    const bool unchanged = work.constData() == text.constData() && work.size() == text.size();
    collectImagePathsFromContent(work, collectBase, candidates, unchanged ? imageTag : std::nullopt,
                                 literals);
    return work;
}

void VTDocumentIncludes::watchHTMLResources(const QString& text, const QString& base) {
    static const Regex kResource(QStringLiteral(
        "(?mis:((?:href|src)=\"(?!http)([^\\s]+?\\.(?:css|less|sass|scss|js))(?:\\?[^\\s]+?)?\"|"
        "include\\(['\"]([^\\s]+?)['\"]\\)))"));
    for (const RegexMatch& m : kResource.allMatches(text)) {
        QString target = m.captured(text, 2);
        if (target.isEmpty()) target = m.captured(text, 3);
        if (target.isEmpty()) continue;
        target = VTPath::standardizingPath(percentDecoded(target));
        const QString relative = VTPath::standardizingPath(base + QLatin1Char('/') + target);
        if (existsAtPath(relative)) {
            m_document.addIncludedFile(relative);
            DDLogDebug(QStringLiteral("Watching %1 (relative)").arg(relative));
        } else if (target.startsWith(QLatin1Char('/')) && existsAtPath(target)) {
            // Only an absolute target is taken as it stands; a relative one that is not beside
            // the document would depend on the process's working folder.
            m_document.addIncludedFile(target);
            DDLogInfo(QStringLiteral("Watching %1 (absolute)").arg(target));
        } else {
            DDLogWarn(QStringLiteral("File %1 not found").arg(target));
        }
    }
}
