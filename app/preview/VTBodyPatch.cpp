// The patch between two segmented bodies: the runs of changed pieces (VTBodyPatchBetween),
// the pieces' fingerprints, the text and argument the page's update takes, the wrapper's
// content of a page and the page with its body held in groups.
#include "app/preview/VTBodySegmentsParts.h"

#include "app/processing/TextSearch.h"
#include "app/processing/VTTextScan.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringMatcher>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace vtbody;

namespace vtbody {

// A hash of a piece for telling pieces apart before their texts are compared: sixteen
// characters a step in four lanes, as the pieces of a whole page are hashed on every save that
// changes them all. Never 0, which marks a hash not made yet.
size_t pieceFingerprint(QStringView piece) {
    const char* p = reinterpret_cast<const char*>(piece.utf16());
    const std::size_t bytes = std::size_t(piece.size()) * sizeof(char16_t);
    constexpr std::uint64_t kTimes = 0xff51afd7ed558ccdull;
    const auto mix = [](std::uint64_t& h, std::uint64_t w) {
        h = (h ^ w) * kTimes;
        h ^= h >> 32;
    };
    std::uint64_t lanes[4] = {0x9e3779b97f4a7c15ull ^ bytes, 0xc2b2ae3d27d4eb4full, 0x165667b19e3779f9ull,
                              0x27d4eb2f165667c5ull};
    std::size_t at = 0;
    for (; at + 32 <= bytes; at += 32) {
        std::uint64_t w[4];
        std::memcpy(w, p + at, 32);
        for (int k = 0; k < 4; ++k) mix(lanes[k], w[k]);
    }
    for (; at + 8 <= bytes; at += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + at, 8);
        mix(lanes[0], w);
    }
    if (at < bytes) {
        std::uint64_t w = 0;
        std::memcpy(&w, p + at, bytes - at);
        mix(lanes[1], w);
    }
    std::uint64_t h = lanes[0];
    for (int k = 1; k < 4; ++k) mix(h, lanes[k]);
    return h ? size_t(h) : size_t(1);
}

// The runs of changed pieces between old pieces [first, oldEnd) and new pieces [first, newEnd),
// which differ at both ends: equal pieces (by hash, then text) found by a short search after
// each difference split the run. Any pairing of equal pieces gives the same new body; the
// search only keeps each range small.
std::vector<VTBodyPatchRange> changedRanges(QStringView oldBody, const VTBodySegments& oldSegments,
                                            QStringView newBody, const VTBodySegments& newSegments,
                                            qsizetype first, qsizetype oldEnd, qsizetype newEnd,
                                            qsizetype firstNode, const std::vector<size_t>* oldKnown) {
    constexpr qsizetype kLookAhead = 48;
    const auto pieceAt = [](QStringView body, const VTBodySegments& segments, qsizetype i) {
        const qsizetype start = segments.starts[std::size_t(i)];
        const qsizetype end = i + 1 < segments.count() ? segments.starts[std::size_t(i + 1)] : body.size();
        return body.sliced(start, end - start);
    };
    // A piece's hash is made when it is first compared with a piece of its length: pieces met
    // in step are told apart by their text at once (equal ones read once, unequal ones up to
    // where they differ), and the search ahead, which compares each piece with many, by hash.
    struct LazyHashes {
        const size_t* known = nullptr;  // made ahead, from piece `first` on
        std::vector<size_t> made;       // 0 until made
    };
    const auto lazy = [&](qsizetype end, const std::vector<size_t>* ahead, qsizetype count) {
        LazyHashes h;
        if (ahead && qsizetype(ahead->size()) == count) {
            h.known = ahead->data() + first;
        } else {
            h.made.resize(std::size_t(std::max<qsizetype>(0, end - first)), 0);
        }
        return h;
    };
    // The old pieces' hashes made ahead, when they were (the old body is the last one sent).
    LazyHashes oldHashes = lazy(oldEnd, oldKnown, oldSegments.count());
    LazyHashes newHashes = lazy(newEnd, nullptr, newSegments.count());
    const auto hashOf = [&](LazyHashes& h, QStringView body, const VTBodySegments& segments, qsizetype i) {
        const std::size_t k = std::size_t(i - first);
        if (h.known) return h.known[k];
        if (!h.made[k]) h.made[k] = pieceFingerprint(pieceAt(body, segments, i));
        return h.made[k];
    };
    const auto equal = [&](qsizetype i, qsizetype j, bool hashed) {
        const QStringView a = pieceAt(oldBody, oldSegments, i), b = pieceAt(newBody, newSegments, j);
        if (a.size() != b.size()) return false;
        if (hashed && hashOf(oldHashes, oldBody, oldSegments, i) != hashOf(newHashes, newBody, newSegments, j))
            return false;
        return a == b;
    };
    std::vector<VTBodyPatchRange> ranges;
    qsizetype i = first, j = first, node = firstNode;
    const auto addRange = [&](qsizetype toOld, qsizetype toNew) {
        VTBodyPatchRange r;
        r.from = node;
        for (qsizetype k = i; k < toOld; ++k) r.remove += oldSegments.nodes[std::size_t(k)];
        for (qsizetype k = j; k < toNew; ++k) r.add += newSegments.nodes[std::size_t(k)];
        r.textStart = j < newSegments.count() ? newSegments.starts[std::size_t(j)] : newBody.size();
        r.textLength = (toNew < newSegments.count() ? newSegments.starts[std::size_t(toNew)] : newBody.size()) -
                       r.textStart;
        ranges.push_back(r);
        node += r.remove;
        i = toOld;
        j = toNew;
    };
    while (i < oldEnd || j < newEnd) {
        if (i < oldEnd && j < newEnd && equal(i, j, false)) {
            node += oldSegments.nodes[std::size_t(i)];
            ++i;
            ++j;
            continue;
        }
        // The nearest equal pair ahead, nearest by the pieces passed over in both.
        bool found = false;
        for (qsizetype d = 1; d <= kLookAhead && !found; ++d) {
            for (qsizetype a = 0; a <= d; ++a) {
                const qsizetype oi = i + a, nj = j + (d - a);
                if (oi < oldEnd && nj < newEnd && equal(oi, nj, true)) {
                    addRange(oi, nj);
                    found = true;
                    break;
                }
            }
        }
        // None near: the next stretch goes as changed, and the search goes on after it.
        if (!found) addRange(std::min(oldEnd, i + kLookAhead), std::min(newEnd, j + kLookAhead));
    }
    // Ranges that meet are one.
    std::vector<VTBodyPatchRange> joined;
    for (const VTBodyPatchRange& r : ranges) {
        if (!joined.empty() && joined.back().from + joined.back().remove == r.from &&
            joined.back().textStart + joined.back().textLength == r.textStart) {
            joined.back().remove += r.remove;
            joined.back().add += r.add;
            joined.back().textLength += r.textLength;
        } else {
            joined.push_back(r);
        }
    }
    return joined;
}

}  // namespace vtbody

VTBodyPatch VTBodyPatchBetween(QStringView oldBody, const VTBodySegments& oldSegments,
                               QStringView newBody, const VTBodySegments& newSegments) {
    if (!oldSegments.safe || !newSegments.safe) return {};
    return VTBodyPatchBetween(oldBody, oldSegments, newBody, newSegments,
                              VTCommonEndsOfBodies(oldBody, newBody));
}

VTBodyPatch VTBodyPatchBetween(QStringView oldBody, const VTBodySegments& oldSegments,
                               QStringView newBody, const VTBodySegments& newSegments,
                               const VTBodyCommonEnds& common, const std::vector<std::size_t>* oldFingerprints) {
    VTBodyPatch patch;
    if (!oldSegments.safe || !newSegments.safe) return patch;
    const qsizetype m = oldSegments.count(), n = newSegments.count();
    // Two pieces at the same place of the texts' common start, or at the same distance from
    // their ends inside the common end, are equal without comparing their text.
    const qsizetype samePrefix = common.prefix;
    const qsizetype sameSuffix = common.suffix;
    const auto pieceStart = [](QStringView body, const VTBodySegments& segments, qsizetype i) {
        return i < segments.count() ? segments.starts[std::size_t(i)] : body.size();
    };
    const auto equalPieces = [&](qsizetype i, qsizetype j) {
        const qsizetype oldStart = pieceStart(oldBody, oldSegments, i);
        const qsizetype oldEnd = pieceStart(oldBody, oldSegments, i + 1);
        const qsizetype newStart = pieceStart(newBody, newSegments, j);
        const qsizetype newEnd = pieceStart(newBody, newSegments, j + 1);
        if (oldEnd - oldStart != newEnd - newStart) return false;
        if (oldStart == newStart && oldEnd <= samePrefix) return true;
        if (oldBody.size() - oldStart == newBody.size() - newStart &&
            oldBody.size() - oldStart <= sameSuffix)
            return true;
        return pieceOf(oldBody, oldSegments, i) == pieceOf(newBody, newSegments, j);
    };
    qsizetype prefix = 0;
    while (prefix < m && prefix < n && equalPieces(prefix, prefix)) ++prefix;
    qsizetype suffix = 0;
    while (suffix < m - prefix && suffix < n - prefix && equalPieces(m - 1 - suffix, n - 1 - suffix))
        ++suffix;
    patch.valid = true;
    patch.from = nodesIn(oldSegments, 0, prefix);
    patch.remove = nodesIn(oldSegments, prefix, m - suffix);
    patch.add = nodesIn(newSegments, prefix, n - suffix);
    patch.total = oldSegments.totalNodes();
    patch.textStart = prefix < n ? newSegments.starts[std::size_t(prefix)] : newBody.size();
    const qsizetype textEnd = n - suffix < n ? newSegments.starts[std::size_t(n - suffix)] : newBody.size();
    patch.textLength = textEnd - patch.textStart;
    patch.ranges = changedRanges(oldBody, oldSegments, newBody, newSegments, prefix, m - suffix, n - suffix,
                                 patch.from, oldFingerprints);
    return patch;
}

std::vector<std::size_t> VTPieceFingerprints(QStringView body, const VTBodySegments& segments) {
    std::vector<std::size_t> out;
    out.reserve(std::size_t(segments.count()));
    for (qsizetype i = 0; i < segments.count(); ++i) out.push_back(pieceFingerprint(pieceOf(body, segments, i)));
    return out;
}

QStringView VTWrapperContentOfPage(QStringView page) {
    static const QString kOpen = QStringLiteral("<div id=\"wrapper\">");
    static const QString kEnd = QStringLiteral("<!-- ##END VANTRY WRAPPER## -->");
    const qsizetype open = vtscan::find(page, kOpen);
    if (open < 0) return {};
    const qsizetype start = open + kOpen.size();
    const qsizetype end = vtscan::find(page, kEnd, start);
    if (end < 0) return {};
    const qsizetype close = page.indexOf(u"</div>", end + kEnd.size());
    if (close < 0) return {};
    return page.sliced(start, close - start);
}

bool VTStartsNotesList(QStringView s) {
    // (Read as the parser keeps a start tag: its name, the first attribute of each name.)
    if (!s.startsWith(u"<div", Qt::CaseInsensitive) || lowerTagName(s) != "div") return false;
    bool selfClosing = false;
    const qsizetype end = scannedTagEnd(s, 4, selfClosing);
    if (end < 0) return false;
    const std::vector<TagAttribute> attributes = tagAttributes(s.left(end));
    return attributes.size() == 1 && attributes.front().name == u"class" && attributes.front().value == u"footnotes";
}

bool VTPieceStartsGroup(QStringView piece, qsizetype nodesBefore) {
    if (piece.size() < 2 || piece[0] != u'<' || piece[1] == u'!') return false;  // an element's
    const bool headingOrRule = piece.size() > 3 && (piece[1] == u'h' || piece[1] == u'H') &&
                               ((piece[2] >= u'1' && piece[2] <= u'6') || piece[2] == u'r' || piece[2] == u'R');
    return nodesBefore >= kVTGroupMostNodes || (nodesBefore >= kVTGroupNodes && headingOrRule) ||
           VTStartsNotesList(piece);
}

QString VTPageWithBlockGroups(const QString& page, qsizetype bodyStart, qsizetype bodyLength,
                              const VTBodySegments& segments) {
    // The page script's grouping, already in the text the engine parses (VTPieceStartsGroup).
    // The runs after the first two are marked for later: the engine skips their style and
    // layout while they are out of view, and the page script lays them out once the page has
    // loaded, a batch at a time.
    if (!segments.safe || segments.count() == 0 || segments.totalNodes() < kVTGroupFromNodes) return {};
    if (bodyStart < 0 || bodyLength < 0 || bodyStart + bodyLength > page.size()) return {};
    const QStringView body = QStringView(page).sliced(bodyStart, bodyLength);
    const QStringView before = QStringView(page).left(bodyStart);
    // A style that picks the wrapper's own children keeps them there (the page script
    // ungroups such a page); the page's own styles are in its head.
    static const QRegularExpression picksChildren(QStringLiteral("#wrapper\\s*>"));
    if (picksChildren.match(before).hasMatch()) return {};
    const qsizetype head = before.lastIndexOf(u"</head>");
    if (head < 0) return {};
    QString out;
    out.reserve(page.size() + segments.count() / 8 * 24 + 128);
    out += QStringView(page).left(head);
    out += QStringLiteral("<style id=\"vt-group-style\">vt-group{display:block;position:relative}"
                          "vt-group.vt-later{content-visibility:auto;contain-intrinsic-size:auto 3000px}</style>");
    out += QStringView(page).sliced(head, bodyStart - head);
    qsizetype count = 0, at = 0, groups = 0;
    bool open = false;
    for (qsizetype i = 0; i < segments.count(); ++i) {
        const qsizetype start = segments.starts[std::size_t(i)];
        if (!open || VTPieceStartsGroup(body.sliced(start), count)) {
            out += body.sliced(at, start - at);
            if (open) out += QStringLiteral("</vt-group>");
            out += ++groups > 2 ? QStringLiteral("<vt-group class=\"vt-later\">") : QStringLiteral("<vt-group>");
            open = true;
            at = start;
            count = 0;
        }
        count += segments.nodes[std::size_t(i)];
    }
    out += body.sliced(at);
    if (open) out += QStringLiteral("</vt-group>");
    out += QStringView(page).sliced(bodyStart + bodyLength);
    return out;
}
QString VTBodyPatchText(QStringView newBody, const VTBodyPatch& patch) {
    if (!patch.edited && patch.ranges.size() <= 1) return newBody.mid(patch.textStart, patch.textLength).toString();
    QString joined;
    qsizetype length = 0;
    for (const VTBodyPatchRange& r : patch.ranges) length += r.textLength;
    joined.reserve(length);
    for (const VTBodyPatchRange& r : patch.ranges) joined += newBody.mid(r.textStart, r.textLength);
    return joined;
}

namespace vtbody {

// s as a script's string literal.
void appendScriptString(QString& out, QStringView s) {
    static const char16_t hex[] = u"0123456789abcdef";
    out += u'"';
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += ch;
        } else if (c < 0x20 || c == 0x2028 || c == 0x2029 || (c >= 0xd800 && c <= 0xdfff)) {
            out += QStringLiteral("\\u");
            for (int shift = 12; shift >= 0; shift -= 4) out += QChar(hex[(c >> shift) & 0xf]);
        } else {
            out += ch;
        }
    }
    out += u'"';
}

}  // namespace vtbody

QString VTBodyPatchArgument(const VTBodyPatch& p, quint64 onGeneration) {
    QString ranges;
    if (p.edited || p.ranges.size() > 1) {
        ranges = QStringLiteral(", ranges:[");
        for (std::size_t k = 0; k < p.ranges.size(); ++k) {
            const VTBodyPatchRange& r = p.ranges[k];
            if (k) ranges += u',';
            ranges += u'[' + QString::number(r.from) + u',' + QString::number(r.remove) + u',' +
                      QString::number(r.add) + u']';
        }
        ranges += u']';
    }
    if (p.edited) {
        ranges += QStringLiteral(", edits:[");
        for (std::size_t k = 0; k < p.edits.size(); ++k) {
            const VTBodyNodeEdit& e = p.edits[k];
            if (k) ranges += u',';
            ranges += u'[' + QString::number(e.top) + u',' + QString::number(int(e.kind)) + QStringLiteral(",[");
            for (std::size_t s = 0; s < e.steps.size(); ++s) {
                if (s) ranges += u',';
                ranges += QString::number(e.steps[s]);
            }
            ranges += QStringLiteral("],");
            if (e.kind == VTBodyNodeEdit::Attributes) {
                ranges += u'[';
                for (qsizetype v = 0; v < e.values.size(); ++v) {
                    if (v) ranges += u',';
                    appendScriptString(ranges, e.values[v]);
                }
                ranges += u']';
            } else {
                appendScriptString(ranges, e.value);
            }
            if (e.kind == VTBodyNodeEdit::Children)
                ranges += u',' + QString::number(e.first) + u',' + QString::number(e.remove) + u',' +
                          QString::number(e.add);
            ranges += u']';
        }
        ranges += u']';
    }
    if (p.edited && p.renumber.spots > 0) {
        // The nodes as the first and the steps after it: a note every few blocks, the steps short.
        ranges += QStringLiteral(", renumber:[") + QString::number(p.renumber.from) + u',' +
                  QString::number(p.renumber.by) + u',' + QString::number(p.renumber.spots) + u',' + QString::number(p.renumber.check) + QStringLiteral(",[");
        qsizetype last = 0;
        for (std::size_t k = 0; k < p.renumber.tops.size(); ++k) {
            if (k) ranges += u',';
            ranges += QString::number(p.renumber.tops[k] - last);
            last = p.renumber.tops[k];
        }
        ranges += QStringLiteral("]]");
    }
    if (p.edited && !p.values.empty()) {
        ranges += QStringLiteral(", values:[");
        for (std::size_t g = 0; g < p.values.size(); ++g) {
            const VTBodyValueChange& v = p.values[g];
            if (g) ranges += u',';
            ranges += u'[';
            appendScriptString(ranges, v.name);
            ranges += u',';
            appendScriptString(ranges, v.from);
            ranges += u',';
            appendScriptString(ranges, v.to);
            ranges += u',' + QString::number(v.count) + QStringLiteral(",[");
            qsizetype last = 0;
            for (std::size_t k = 0; k < v.tops.size(); ++k) {
                if (k) ranges += u',';
                ranges += QString::number(v.tops[k] - last);
                last = v.tops[k];
            }
            ranges += QStringLiteral("]]");
        }
        ranges += u']';
    }
    return QStringLiteral(", patch:{from:%1, remove:%2, add:%3, total:%4, generation:%5%6}")
        .arg(p.from)
        .arg(p.remove)
        .arg(p.add)
        .arg(p.total)
        .arg(onGeneration)
        .arg(ranges);
}
