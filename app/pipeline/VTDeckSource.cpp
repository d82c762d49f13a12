/*
 * Turns Markdown into a slide deck and puts the processed HTML back together as one section per
 * slide. sourceFromMarkdown collects settings from metadata and header lines, splits the remaining
 * lines into slides with notes and per-slide options, and writes a processor input in which a
 * numbered marker precedes each body. If those markers survive processing,
 * htmlByWrappingProcessorHTML uses them to cut the result into sections. When slides are processed
 * separately, previewHTMLFromSlideProcessorResults builds the sections from the single results and
 * places them in a page wrapper. Setting values pass through the canonical functions, where a null
 * string means not accepted.
 */
#include "app/pipeline/VTDeckSource.h"
#include "app/processing/PageWrapperMarkers.h"

#include <QSet>
#include <deque>
#include <vector>
#include <QVariantMap>

namespace {

bool isSpaceOrTab(QChar c) {
    return c == u' ' || c == u'\t';
}

// Spaces and tabs off both ends (line breaks stay).
QStringView trimmedView(QStringView s) {
    // The result points into the argument's characters and must not outlive them. If everything is
    // blank, start reaches the end and the view is empty.
    qsizetype start = 0, end = s.size();
    while (start < end && isSpaceOrTab(s.at(start))) ++start;
    while (end > start && isSpaceOrTab(s.at(end - 1))) --end;
    return s.mid(start, end - start);
}

// Unlike QString::trimmed this keeps line breaks, so a value that ends in one matches no list
// entry. The result is a copy and may outlive its input.
QString trimmed(const QString& s) {
    return trimmedView(s).toString();
}

// An empty line is blank too. Other white space, such as a no-break space, counts as text, so such
// a line cannot frame a separator or end a paragraph.
bool isBlank(QStringView line) {
    for (QChar c : line)
        if (!isSpaceOrTab(c)) return false;
    return true;
}

// Returns the lower-case form, so list entries must be lower case to be found. With the theme list
// " Night " gives "night" and "blue" gives a null string.
QString fromList(const QString& value, const QStringList& list) {
    const QString l = trimmed(value).toLower();
    return list.contains(l) ? l : QString();
}

// The value of a key, normalised; a null string when it is not accepted.
QString normalisedValue(const QString& key, const QString& raw) {
    const QString t = trimmed(raw);
    const QString l = t.toLower();
    if (key == u"deck") return (l == u"true" || l == u"false") ? l : QString();
    if (key == u"build-lists") {
        if (l == u"true" || l == u"false" || l == u"all") return l;
        // The input is matched in lower case, but this value is stored with a capital F, the
        // spelling that readers of the setting have to compare with.
        if (l == u"notfirst") return QStringLiteral("notFirst");
        return QString();
    }
    if (key == u"ratio") return (t == u"16:9" || t == u"4:3") ? t : QString();
    if (key == u"theme") {
        // These two are no theme IDs. They pass here so that applySetting can turn them into the
        // standard theme with that appearance.
        if (l == u"light" || l == u"dark") return l;
        return VTDeckSource::canonicalThemeID(l);
    }
    if (key == u"appearance") return VTDeckSource::canonicalAppearance(l);
    if (key == u"transition") return VTDeckSource::canonicalTransition(l);
    return QString();
}

// Must stay identical to the start of the marker written in step 8 of the parse; otherwise
// htmlByWrappingProcessorHTML finds no slide.
const QString kSlideMarkerOpen = QStringLiteral("<!--vt-deck-slide:");
using processing::kWrapperOpening;
using processing::kWrapperEnd;

}  // namespace

// ---- Value lists ----

const QStringList& VTDeckSource::themeIDs() {
    // Entries must be lower case because fromList lowers the input before it looks. The list is
    // built on the first call and lives until the program ends, so the returned reference stays
    // valid.
    static const QStringList ids = {"standard", "league", "night", "solarized", "paper", "dracula"};
    return ids;
}

const QStringList& VTDeckSource::appearanceValues() {
    static const QStringList values = {"auto", "light", "dark"};
    return values;
}

const QStringList& VTDeckSource::transitions() {
    static const QStringList values = {"none", "fade", "push", "cover", "zoom", "star", "cube"};
    return values;
}

QString VTDeckSource::canonicalThemeID(const QString& value) {
    return fromList(value, themeIDs());
}

QString VTDeckSource::canonicalAppearance(const QString& value) {
    return fromList(value, appearanceValues());
}

QString VTDeckSource::canonicalTransition(const QString& value) {
    return fromList(value, transitions());
}

// Accepts three or six hex digits after "#" and returns six in lower case, or a null string. The
// size test comes first, so an empty value is never indexed.
QString VTDeckSource::canonicalHexColor(const QString& value) {
    const QString v = trimmed(value).toLower();
    if ((v.size() != 4 && v.size() != 7) || v.at(0) != u'#') return QString();
    for (qsizetype i = 1; i < v.size(); ++i) {
        const QChar c = v.at(i);
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return QString();
    }
    if (v.size() == 7) return v;
    QString out = QStringLiteral("#");
    // Each short digit is doubled: "#Fa0" was lowered to "#fa0" and becomes "#ffaa00".
    for (qsizetype i = 1; i < 4; ++i) out += QString(2, v.at(i));
    return out;
}

// The first accepted value wins, and one that is not accepted counts as absent: pick "blue" with
// file value "Night" gives "night".
QString VTDeckSource::resolvedThemeWithPick(const QString& pick, const QString& fileValue,
                                            const QString& settingsValue) {
    for (const QString& v : {pick, fileValue, settingsValue}) {
        const QString c = canonicalThemeID(v);
        if (!c.isEmpty()) return c;
    }
    return QStringLiteral("standard");
}

// "auto" is an accepted value and ends the search: a pick of "auto" hides a file value of "dark".
QString VTDeckSource::resolvedAppearanceWithPick(const QString& pick, const QString& fileValue,
                                                 const QString& settingsValue) {
    for (const QString& v : {pick, fileValue, settingsValue}) {
        const QString c = canonicalAppearance(v);
        if (!c.isEmpty()) return c;
    }
    return QStringLiteral("auto");
}

// ---- Settings ----

bool VTDeckSource::isDeckSettingKey(const QString& lowerKey) {
    // The lookup is case-sensitive, so callers lower the key first.
    static const QSet<QString> keys = {"deck", "build-lists", "ratio", "theme", "appearance",
                                       "transition"};
    return keys.contains(lowerKey);
}

// The return value says whether the key belongs to the deck, not whether its value was accepted. A
// later call replaces an earlier one, and for every key but appearance a rejected value resets the
// setting to null.
bool VTDeckSource::applySetting(const QString& key, const QString& rawValue) {
    const QString k = key.toLower();
    if (!isDeckSettingKey(k)) return false;
    const QString v = normalisedValue(k, rawValue);
    if (k == u"deck") {
        m_deckValue = v;
    } else if (k == u"build-lists") {
        m_buildLists = v;
    } else if (k == u"ratio") {
        m_ratio = v;
    } else if (k == u"transition") {
        m_transition = v;
    } else if (k == u"theme") {
        // An accepted appearance outranks the one implied by the theme, in either order:
        // "appearance: light" with "theme: dark" ends as standard and light. The flag outlives the
        // metadata step, so a theme in the header does not undo an appearance from the metadata.
        if (v == u"light" || v == u"dark") {
            m_theme = QStringLiteral("standard");
            if (!m_appearanceIsExplicit) m_appearance = v;
        } else {
            m_theme = v;
        }
    } else if (k == u"appearance") {
        if (!v.isNull()) {
            m_appearance = v;
            m_appearanceIsExplicit = true;
        }
    }
    return true;
}

// ---- The parse ----

std::shared_ptr<VTDeckSource> VTDeckSource::sourceFromMarkdown(
    const QString& text, const std::optional<MultiMarkdown::MetadataDictionary>& metadata) {
    // Without metadata an invalid QVariant is passed on, and the other overload then skips its
    // metadata step.
    QVariantMap map;
    if (metadata)
        for (auto it = metadata->cbegin(); it != metadata->cend(); ++it) map.insert(it.key(), it.value());
    return sourceFromMarkdown(text, metadata ? QVariant(map) : QVariant());
}

// The result is never null and has at least one slide. Metadata is applied before the header
// lines, so the header wins where both set a key.
std::shared_ptr<VTDeckSource> VTDeckSource::sourceFromMarkdown(const QString& input,
                                                               const QVariant& metadata) {
    auto source = std::make_shared<VTDeckSource>();

    // 1. Metadata: string values under deck keys.
    if (metadata.typeId() == QMetaType::QVariantMap) {
        // Values of other types are passed over: a boolean true under "deck" sets nothing, while
        // the string "true" does.
        const QVariantMap map = metadata.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (it.value().typeId() == QMetaType::QString)
                source->applySetting(it.key(), it.value().toString());
    }

    // 2. Lines: views into one text with its line ends made "\n" (a page-sized document is
    // parsed beside every render, so no line is copied unless a slide changes it).
    QString text = input;
    if (text.contains(u'\r')) {
        // The pair goes first. Replacing single carriage returns first would make two line breaks
        // of each pair and shift the line numbers of the slides.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
    }
    // The views point into text, which must not change from here on.
    QList<QStringView> lines = QStringView(text).split(u'\n');
    // A final line break ends the last line and does not begin another: "a\n" splits into "a" and
    // an empty view, and only "a" stays.
    if (text.endsWith(u'\n')) lines.removeLast();
    if (lines.isEmpty()) lines.append(QStringView());
    const qsizetype n = lines.size();

    // YAML front matter ("---" on the first line up to a closing "---" or "...") is the
    // document's metadata, which reaches the settings above: it belongs to no slide.
    qsizetype headerEnd = 0;
    // The opening line may have trailing white space but no indent. If a blank line follows it, it
    // is not front matter and stays slide text.
    if (n > 2 && lines.at(0).trimmed() == u"---" && lines.at(0).startsWith(u"---") && !isBlank(lines.at(1))) {
        for (qsizetype i = 1; i < n; ++i) {
            const QStringView t = lines.at(i).trimmed();
            if ((t == u"---" || t == u"...") && lines.at(i).startsWith(t)) {
                // If no closing line is found, headerEnd stays 0 and nothing is skipped.
                headerEnd = i + 1;
                if (headerEnd < n && isBlank(lines.at(headerEnd))) ++headerEnd;
                break;
            }
        }
    }
    // Kept apart from headerEnd so that step 3 can tell whether it took any header line.
    const qsizetype frontMatterEnd = headerEnd;

    // 3. Header.
    while (headerEnd < n) {
        const QStringView t = trimmedView(lines.at(headerEnd));
        const qsizetype colon = t.indexOf(u':');
        if (t.isEmpty() || colon < 0) break;
        const QString key = trimmedView(t.left(colon)).toString().toLower();
        // The header ends at the first line that is blank, has no colon or names another key; that
        // line already belongs to the slides. A deck key with a rejected value is still taken as a
        // header line.
        if (!isDeckSettingKey(key)) break;
        // The value is the text after the first colon of the line as written.
        const QStringView line = lines.at(headerEnd);
        source->applySetting(key, line.mid(line.indexOf(u':') + 1).toString());
        ++headerEnd;
    }
    if (headerEnd > frontMatterEnd && headerEnd < n && isBlank(lines.at(headerEnd))) ++headerEnd;

    // 4. Fences and separators.
    std::vector<char> fenced(size_t(n), 0);
    QList<qsizetype> separators;
    {
        // The marks cover the inner lines and the closing line of a fence, not the opening one.
        // Only a line starting with the same three characters closes it, so "~~~" within a
        // backtick fence is text. A fence left open runs to the end, and no separator is found
        // after it.
        bool inside = false;
        QStringView fence;
        for (qsizetype i = frontMatterEnd; i < n; ++i) {
            const QStringView t = trimmedView(lines.at(i));
            if (inside) {
                fenced[size_t(i)] = 1;
                if (t.startsWith(fence)) inside = false;
            } else if (t.startsWith(u"```")) {
                inside = true;
                fence = u"```";
            } else if (t.startsWith(u"~~~")) {
                inside = true;
                fence = u"~~~";
            } else if (i >= headerEnd && t == u"---" && i > 0 && i + 1 < n &&
                       isBlank(lines.at(i - 1)) && isBlank(lines.at(i + 1))) {
                // Both neighbours must be blank, so "---" directly under a line of text remains
                // Markdown, where it marks a heading. As the last line it is no separator either.
                separators.append(i);
            }
        }
    }

    // 5. Ranges.
    QList<QPair<qsizetype, qsizetype>> ranges;
    // Ranges include both ends and leave out the separator. With seven lines, no header and
    // separators at indexes 2 and 4, they are 0 to 1, 3 to 3 and 5 to 6.
    qsizetype start = headerEnd;
    for (qsizetype s : separators) {
        if (s > start) ranges.append({start, s - 1});
        start = s + 1;
    }
    if (start < n) ranges.append({start, n - 1});

    // 6. Slides. A body is a list of views, most of them lines of the text; the few lines a
    // slide writes anew are kept in `written` (a deque: its strings do not move).
    QList<VTDeckSlide> slides;
    std::deque<QString> written;
    std::vector<QStringView> body;
    for (const auto& range : ranges) {
        qsizetype first = range.first, last = range.second;
        while (first <= last && isBlank(lines.at(first))) ++first;
        while (last >= first && isBlank(lines.at(last))) --last;
        // A range of blank lines gives no slide, so two separators in a row do not create an empty
        // one.
        if (first > last) continue;
        VTDeckSlide slide;
        // Slide lines count from 1 in the whole text, front matter and header included: a slide
        // that begins at index 4 has startLine 5. The sections later carry this number as
        // data-line.
        slide.startLine = first + 1;
        slide.endLine = last + 1;
        body.clear();
        // The views in body may point into these strings, so both are emptied together, once the
        // previous slide has its own joined text.
        written.clear();
        const auto put = [&](QString line) {
            written.push_back(std::move(line));
            body.push_back(QStringView(written.back()));
        };
        qsizetype o = first;
        while (o <= last) {
            const QStringView line = lines.at(o);
            if (isBlank(line)) {
                body.push_back(line);
                ++o;
                continue;
            }
            // Work goes by paragraph because a note takes all lines up to the next blank one.
            // Fences may span blank lines, so the fence marks are still checked line by line
            // below.
            qsizetype paragraphEnd = o;  // exclusive
            while (paragraphEnd <= last && !isBlank(lines.at(paragraphEnd))) ++paragraphEnd;
            // A speaker note.
            if (!fenced[size_t(o)]) {
                qsizetype k = 0;
                while (k < line.size() && isSpaceOrTab(line.at(k))) ++k;
                // Only the first line of a paragraph can open a note. "^ Ask them" followed by
                // "why" becomes one note, "Ask them" and "why" joined by a line break; its lines
                // are not searched for directives and do not reach the body.
                if (k < line.size() && line.at(k) == u'^') {
                    QString head = line.left(k).toString();
                    qsizetype rest = k + 1;
                    if (rest < line.size() && line.at(rest) == u' ') ++rest;
                    head += line.mid(rest);
                    QStringList note{head};
                    for (qsizetype j = o + 1; j < paragraphEnd; ++j) note.append(lines.at(j).toString());
                    slide.notes.append(note.join(u'\n'));
                    o = paragraphEnd;
                    continue;
                }
            }
            for (qsizetype j = o; j < paragraphEnd; ++j) {
                const QStringView l0 = lines.at(j);
                // Fenced lines are kept as they are, so a directive shown in a code sample stays
                // visible and has no effect.
                if (fenced[size_t(j)]) {
                    body.push_back(l0);
                    continue;
                }
                const QStringView t = trimmedView(l0);
                // Every directive starts "[." ("[" and "." are lower case of nothing else).
                if (t.startsWith(u"[.")) {
                    const QString l = t.toString().toLower();
                    const auto between = [&t](qsizetype prefix) {
                        // Takes what lies between the prefix and the closing bracket, which
                        // callers test for first. For "[.transition: Fade]" the prefix is 13 of 19
                        // characters, leaving the 5 of " Fade".
                        return t.mid(prefix, t.size() - prefix - 1).toString();
                    };
                    if (l.startsWith(QStringLiteral("[.build-lists:")) && t.endsWith(u']')) {
                        const QString v = normalisedValue(QStringLiteral("build-lists"), between(14));
                        // A rejected value does not end the handling here: the line falls through
                        // and stays in the body as text.
                        if (!v.isNull()) {
                            slide.buildLists = v;
                            continue;
                        }
                    }
                    if (l.startsWith(QStringLiteral("[.transition:")) && t.endsWith(u']')) {
                        const QString v = canonicalTransition(between(13));
                        // Here the line is removed even if the value is rejected, and the slide
                        // keeps the transition it had.
                        if (!v.isNull()) slide.transition = v;
                        continue;
                    }
                    if (l == u"[.alt]") {
                        slide.alt = true;
                        continue;
                    }
                    bool consumed = false;
                    for (const char* name : {"background", "color", "accent"}) {
                        const QString prefix = QStringLiteral("[.") + QLatin1String(name) + u':';
                        if (!l.startsWith(prefix) || !t.endsWith(u']')) continue;
                        const QString colour = canonicalHexColor(between(prefix.size()));
                        // As with transitions, a rejected colour changes nothing but its line is
                        // still removed. "[.color: #0AF]" sets textColor to "#00aaff".
                        if (!colour.isNull()) {
                            if (qstrcmp(name, "background") == 0) slide.background = colour;
                            else if (qstrcmp(name, "color") == 0) slide.textColor = colour;
                            else slide.accent = colour;
                        }
                        consumed = true;
                        break;
                    }
                    if (consumed) continue;
                }
                if (t == u". . .") {
                    put(QStringLiteral("<!--vt-deck-pause-->"));
                    continue;
                }
                // Tested on the untrimmed line, so an indented "[fit]" stays text, and so does one
                // with no blank after it or with nothing but blanks. The size test guards the
                // access to index 5.
                if (l0.startsWith(u"[fit]") && l0.size() >= 6 && isSpaceOrTab(l0.at(5))) {
                    qsizetype k = 5;
                    while (k < l0.size() && isSpaceOrTab(l0.at(k))) ++k;
                    if (k < l0.size()) {
                        put(QStringLiteral("<!--vt-deck-fit-->\n") + l0.mid(k).toString());
                        continue;
                    }
                }
                body.push_back(l0);
            }
            o = paragraphEnd;
        }
        // Trimmed a second time, since removed notes and directives can leave blank lines at
        // either end of the body.
        size_t from = 0, to = body.size();
        while (from < to && isBlank(body[from])) ++from;
        while (to > from && isBlank(body[to - 1])) --to;
        // Exact length of the joined text: all lines plus one break between neighbours, so the
        // appends fit the reserved space.
        qsizetype length = to > from ? qsizetype(to - from - 1) : 0;
        for (size_t i = from; i < to; ++i) length += body[i].size();
        QString joined;
        joined.reserve(length);
        for (size_t i = from; i < to; ++i) {
            if (i > from) joined += u'\n';
            joined += body[i];
        }
        slide.body = from < to ? joined : QString();  // notes alone: no body (a null string)
        // A slide that held only directives has neither body nor notes, so it is dropped together
        // with its options.
        if (!slide.body.isEmpty() || !slide.notes.isEmpty()) slides.append(slide);
    }

    // 7. Always one slide.
    if (slides.isEmpty()) {
        VTDeckSlide empty;
        // Empty but not null, which tells this slide from one that has only notes.
        empty.body = QStringLiteral("");
        empty.startLine = 1;
        empty.endLine = n;
        slides.append(empty);
    }

    // 8. The processor's text.
    QStringList parts;
    // The marker number is the index in m_slides, and the wrapping step relies on that. Blank
    // lines separate each marker from the text around it. Notes are left out of the processor's
    // input.
    parts.reserve(slides.size());
    for (qsizetype k = 0; k < slides.size(); ++k)
        parts.append(QStringLiteral("<!--vt-deck-slide:%1-->\n\n").arg(k) + slides.at(k).body);
    source->m_slides = slides;
    source->m_processorInput = parts.join(QStringLiteral("\n\n"));
    return source;
}

// ---- Sections ----

QString VTDeckSource::sectionHTML(qint64 index, qint64 startLine, const QString& content) {
    return QStringLiteral("<section data-vt-slide=\"%1\" data-line=\"%2\">")
               .arg(index)
               .arg(startLine) +
           content + QStringLiteral("</section>");
}

// Returns nothing if the HTML is null or if the marker of even one slide is gone, so a deck with a
// lost slide is not wrapped.
std::optional<QString> VTDeckSource::htmlByWrappingProcessorHTML(const QString& html) const {
    if (html.isNull()) return std::nullopt;
    struct Marker {
        qsizetype start, end;
        qint64 number;
    };
    QList<Marker> counted;
    QSet<qint64> numbers;
    const qint64 count = m_slides.size();
    qsizetype from = 0;
    while (true) {
        const qsizetype at = html.indexOf(kSlideMarkerOpen, from);
        if (at < 0) break;
        qsizetype p = at + kSlideMarkerOpen.size();
        const qsizetype digits = p;
        qint64 number = 0;
        bool inRange = true;
        while (p < html.size() && html.at(p) >= u'0' && html.at(p) <= u'9') {
            // Any number at or beyond the slide count is out of range: stop growing it.
            if (inRange) {
                number = number * 10 + (html.at(p).unicode() - u'0');
                if (number >= count) inRange = false;
            }
            ++p;
        }
        if (p == digits || !QStringView(html).mid(p).startsWith(u"-->")) {
            // The marker start without digits and a proper end is ordinary text; the search
            // resumes one character further on.
            from = at + 1;
            continue;
        }
        p += 3;
        // A well-formed marker with a number beyond the slides is passed over and stays in the
        // surrounding section: with three slides, marker 3 is ignored.
        if (inRange) {
            counted.append({at, p, number});
            numbers.insert(number);
        }
        from = p;
    }
    // The set counts distinct numbers, so a repeated marker cannot make up for a missing one. The
    // parse gives at least one slide, so counted then has a first element.
    if (numbers.size() != count) return std::nullopt;
    QString out = html.left(counted.first().start);
    for (qsizetype i = 0; i < counted.size(); ++i) {
        // Each section runs from the end of its marker to the start of the next, or to the end of
        // the HTML, and the markers are not copied. Sections keep the order found in the HTML, a
        // repeated number gives another section, and text before the first marker stays in front.
        const Marker& m = counted.at(i);
        const qsizetype end = i + 1 < counted.size() ? counted.at(i + 1).start : html.size();
        out += sectionHTML(m.number, m_slides.at(m.number).startLine, html.mid(m.end, end - m.end));
    }
    return out;
}

std::optional<QString> VTDeckSource::previewBodyFragmentFromProcessorResults(
    const std::optional<QString>& fragment) {
    return fragment;
}

std::optional<QString> VTDeckSource::htmlByReplacingWrapperContentsOfDocument(
    const QString& document, const QString& sections) {
    if (document.isEmpty()) return std::nullopt;
    const qsizetype open = document.indexOf(kWrapperOpening, 0, Qt::CaseInsensitive);
    if (open < 0) return std::nullopt;
    const qsizetype afterOpen = open + kWrapperOpening.size();
    // The search begins behind the opening, so an end marker further up is not taken. Both markers
    // stay in the result, which can therefore be filled again.
    const qsizetype end = document.indexOf(kWrapperEnd, afterOpen);
    if (end < 0) return std::nullopt;
    return document.left(afterOpen) + u'\n' + sections + u'\n' + document.mid(end);
}

std::optional<QString> VTDeckSource::previewHTMLFromSlideProcessorResults(
    const QList<SlideResult>& results, const QList<qint64>& startLines,
    const QString& fallbackDocument) {
    QString sections;
    std::optional<QString> wrapperPage;
    for (qsizetype i = 0; i < results.size(); ++i) {
        // The position in the list serves as the slide number, so results and startLines must be
        // in the same order. A missing start line is written as 0.
        const SlideResult& r = results.at(i);
        const std::optional<QString> fragment = previewBodyFragmentFromProcessorResults(r.fragment);
        QString content;
        if (!fragment) {
            // A failed slide keeps its section, so the slides after it keep their numbers. An
            // empty fragment is no failure and gives an empty section.
            content = QStringLiteral("<p>This slide could not be processed.</p>");
        } else {
            content = *fragment;
            // The trial call with empty content only tests whether the page has both wrapper
            // markers. The first page that passes supplies the surroundings for all slides; the
            // others contribute only their fragments.
            if (!wrapperPage && r.page &&
                htmlByReplacingWrapperContentsOfDocument(*r.page, QString()))
                wrapperPage = r.page;
        }
        sections += sectionHTML(i, i < startLines.size() ? startLines.at(i) : 0, content);
    }
    if (wrapperPage) return htmlByReplacingWrapperContentsOfDocument(*wrapperPage, sections);
    // Used when no slide brought a usable page. If the fallback lacks the markers too, the result
    // is nullopt and the sections are discarded.
    return htmlByReplacingWrapperContentsOfDocument(fallbackDocument, sections);
}
