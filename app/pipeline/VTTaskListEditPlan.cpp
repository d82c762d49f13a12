/*
 * Finds the task items of Markdown text, plans the edit that ticks or clears one of them, and
 * stamps checkboxes with the file, index and text they come from. Planning and item listing share
 * one line scan that passes over fenced code, so an index means the same item in both. Boxes get
 * their stamps either while Markdown is converted, or in finished HTML by pairing its inputs with
 * the listed items of each file. Both routes keep a stack of include paths whose top owns the
 * current position. An edit comes back as a plan with the new text, a status and a change
 * signature; no file is written here.
 */
#include "app/pipeline/VTTaskListEditPlan.h"

#include <QList>
#include <QRegularExpression>
#include <algorithm>

#include "app/document/VTPathUtilities.h"
#include "platform/ui/WebSchemes.h"

namespace {

// The groups are used by number elsewhere: 1 is the indent with quote signs, 2 the list marker, 3
// the mark with its brackets, 4 the text after it. For "  - [x] buy milk" they are two spaces,
// "-", "[x]" and "buy milk".
const QRegularExpression& taskItemPattern() {
    static const QRegularExpression re(QStringLiteral(
        R"(^([\t >]*)([-*+]|\d+\.)\s+(\[(?: |x|X)\])(?:<!--VTSPACE-->)?\s*(.*)$)"));
    return re;
}

// Matches task items as well as plain ones, so either kind can end the nested items of a target.
const QRegularExpression& listItemPattern() {
    static const QRegularExpression re(QStringLiteral(R"(^([\t >]*)([-*+]|\d+\.)\s+)"));
    return re;
}

const QRegularExpression& fencePattern() {
    static const QRegularExpression re(QStringLiteral(R"(^[\t ]*(?:`{3,}|~{3,}))"));
    return re;
}

// Group 2, the part in braces, is the path of the included file. The pattern is anchored at both
// ends, so a marker counts only when it has the line to itself.
const QRegularExpression& includeStartPattern() {
    static const QRegularExpression re(
        QStringLiteral(R"(^<!--\s*vantry:\s*include\s*\[(.*?)\]\{(.*?)\}\s*-->\s*$)"));
    return re;
}

const QRegularExpression& includeEndPattern() {
    static const QRegularExpression re(
        QStringLiteral(R"(^<!--\s*vantry:\s*end include\s*\[(.*?)\]\s*-->\s*$)"));
    return re;
}

bool isFenceLine(QStringView line) {
    return !line.isEmpty() && fencePattern().match(line).hasMatch();
}

// A tab counts as one, like a space, and quote signs count as nothing: "> - " and "- " differ by
// the one space after the sign.
int indentWidth(QStringView indent) {
    int n = 0;
    for (QChar c : indent)
        if (c == u' ' || c == u'\t') ++n;
    return n;
}

// The text is a view into the scanned string, which must outlive the line. The offset refers to
// that same string, so a match position added to it can be used for editing.
struct Line {
    qsizetype offset;
    QStringView text;
};

// Lines at LF, CR or CRLF, each with the offset of its first character.
QList<Line> splitLines(const QString& text) {
    QList<Line> lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\n' || c == u'\r') {
            lines.append({start, QStringView(text).mid(start, i - start)});
            // CRLF is one line end. In "a\r\nb" the second line starts at offset 3; without this
            // step an empty line would appear between the two.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
            start = i + 1;
        }
    }
    // The rest after the last line end is a line too, and is empty when the text ends with one.
    lines.append({start, QStringView(text).mid(start)});
    return lines;
}

// Every line outside fenced code, with its task-item and list-item matches; the visitor
// answers whether to go on.
void scanLines(const QString& text,
               const std::function<bool(const Line&, const QRegularExpressionMatch& task,
                                        const QRegularExpressionMatch& list)>& visit) {
    if (text.isEmpty()) return;
    bool inFence = false;
    for (const Line& line : splitLines(text)) {
        if (isFenceLine(line.text)) {
            inFence = !inFence;
            continue;
        }
        if (inFence) continue;
        const QRegularExpressionMatch task = taskItemPattern().match(line.text);
        const QRegularExpressionMatch list = listItemPattern().match(line.text);
        if (!visit(line, task, list)) return;
    }
}

// Line endings made LF, then cut at LF.
QStringList normalizedLines(const QString& text) {
    // CRLF has to go first, or its CR would become a second LF and add an empty line. Offsets no
    // longer fit the original text afterwards, so edits use splitLines instead.
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    return normalized.split(u'\n');
}

bool markIsChecked(QStringView mark) {
    return mark.contains(u'x', Qt::CaseInsensitive);
}

}  // namespace

namespace MultiMarkdown {

QString taskCheckboxStandardPath(const QString& path) {
    if (path.isEmpty()) return QStringLiteral("");
    return VTPath::standardizingPath(path);
}

// The ampersand is replaced first; done later, it would escape the entities made for quotes and
// angle brackets a second time.
QString taskCheckboxAttributeEscaped(const QString& text) {
    QString out = text;
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'"', QStringLiteral("&quot;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    return out;
}

// Begins with a space so that it can be inserted directly before the closing bracket of a tag. The
// three values are filled in by one arg call, so a "%1" inside a task's text is not taken for a
// placeholder.
QString taskCheckboxStamp(quint64 index, const QString& file, const QString& text) {
    // The file by its served name: a page's style can read attributes and send them out, and
    // the document's path names the user's folders.
    return QStringLiteral(" data-vt-task-index=\"%1\" data-vt-task-file=\"%2\" data-vt-task-text=\"%3\"")
        .arg(QString::number(index), taskCheckboxAttributeEscaped(platform::servedPathOfFile(file)),
             taskCheckboxAttributeEscaped(text));
}

// The index counts task items outside fenced code from 0. For "- [ ] a", "  - [x] b", "  - [ ] c",
// "- [ ] d" with index 0 and checked true, a and c change, b already has the mark, and d ends the
// nesting. With LF line ends the signature is "2,3,[ ],[x]|22,3,[ ],[x]", and the change at 22
// asks for confirmation.
VTTaskListEditPlan taskListEditPlanForSource(const QString& source, quint64 index, bool checked,
                                             const QString& expectedText) {
    VTTaskListEditPlan plan;
    if (source.isNull()) return plan;
    // Set before the scan, so a plan that finds nothing to change still carries the text
    // unaltered.
    plan.source = source;
    const QString newMark = checked ? QStringLiteral("[x]") : QStringLiteral("[ ]");

    struct Change {
        qsizetype location;
        qsizetype length;
        QString oldMark;
    };
    QList<Change> changes;
    bool haveTarget = false, mismatch = false;
    qsizetype targetLocation = 0;
    int targetIndent = 0;
    quint64 counter = 0;

    scanLines(source, [&](const Line& line, const QRegularExpressionMatch& task,
                          const QRegularExpressionMatch& list) {
        // Tested before the task match, because a plain list item at the same or a lesser indent
        // also ends the nesting. Lines that are not list items do not end it.
        if (haveTarget && list.hasMatch() && indentWidth(list.capturedView(1)) <= targetIndent)
            return false;  // the target's nested items have ended
        if (!task.hasMatch()) return true;
        const QStringView mark = task.capturedView(3);
        const qsizetype location = line.offset + task.capturedStart(3);
        const int indent = indentWidth(task.capturedView(1));
        if (!haveTarget) {
            if (counter == index) {
                // A null expected text skips the comparison, while an empty one requires an item
                // without text. On a mismatch the scan stops and no change is recorded.
                if (!expectedText.isNull() && expectedText != task.capturedView(4)) {
                    mismatch = true;
                    return false;
                }
                haveTarget = true;
                // Kept even when the target already has the wanted mark, since it later tells the
                // target's own change from those of nested items.
                targetLocation = location;
                targetIndent = indent;
                if (mark != newMark) changes.append({location, mark.size(), mark.toString()});
            }
            ++counter;
        } else if (indent > targetIndent && mark != newMark) {
            changes.append({location, mark.size(), mark.toString()});
        }
        return true;
    });

    if (mismatch) {
        plan.status = VTTaskListEditStatusTextMismatch;
        return plan;
    }
    if (!haveTarget) {
        plan.status = VTTaskListEditStatusNotFound;
        return plan;
    }
    if (changes.isEmpty()) {
        plan.status = VTTaskListEditStatusUnchanged;
        return plan;
    }
    QString edited = source;
    QStringList signature;
    for (const Change& change : changes) {
        // Any change away from the target is a nested item, so the flag is set even if the target
        // itself stays as it is.
        if (change.location != targetLocation) plan.needsCascadeConfirmation = true;
        // Location, length, old mark and new mark of each change. Text inserted before a mark
        // shifts its location and so alters the signature.
        signature.append(QStringLiteral("%1,%2,%3,%4")
                             .arg(change.location)
                             .arg(change.length)
                             .arg(change.oldMark, newMark));
    }
    // Working from the last change to the first leaves the locations still to be used untouched by
    // the replacements.
    for (auto it = changes.crbegin(); it != changes.crend(); ++it)
        edited.replace(it->location, it->length, newMark);
    plan.source = edited;
    plan.changeSignature = signature.join(u'|');
    plan.status = VTTaskListEditStatusReady;
    return plan;
}

// Entry n is the text of the task item with index n, as the edit plan counts it and compares it
// with the expected text.
QStringList taskListRemaindersInSource(const QString& source) {
    QStringList texts;
    scanLines(source, [&](const Line&, const QRegularExpressionMatch& task,
                          const QRegularExpressionMatch&) {
        if (task.hasMatch()) texts.append(task.captured(4));
        return true;
    });
    return texts;
}

// Takes assembled Markdown apart by owner. With main path /d/a.md, the lines "one", a start marker
// for /d/b.md, "two", an end marker and "three" give "one\nthree" for the first file and "two" for
// the second. Marker lines are dropped and line ends become LF, so offsets in the result do not
// apply to the file on disk.
QHash<QString, QString> taskListSourcesByPathInMarkdown(const QString& markdown,
                                                        const QString& mainPath) {
    QHash<QString, QString> result;
    if (markdown.isNull()) return result;
    QStringList stack;
    const QString main = taskCheckboxStandardPath(mainPath);
    if (!main.isEmpty()) stack.append(main);
    // End markers never pop below this depth, so a surplus one cannot take away the main file.
    const qsizetype baseDepth = stack.size();
    QHash<QString, QStringList> lines;
    QStringList order;
    bool inFence = false;
    auto belongs = [&](const QString& line) {
        // Lines without a known owner are dropped.
        if (stack.isEmpty() || stack.last().isEmpty()) return;
        auto it = lines.find(stack.last());
        if (it == lines.end()) {
            order.append(stack.last());
            it = lines.insert(stack.last(), {});
        }
        it->append(line);
    };
    for (const QString& line : normalizedLines(markdown)) {
        if (isFenceLine(line)) {
            inFence = !inFence;
            // Fence lines and the code between them stay in the owner's text, because the later
            // item scan needs them to skip the same code. Include markers inside a fence are plain
            // text.
            belongs(line);
            continue;
        }
        if (inFence) {
            belongs(line);
            continue;
        }
        const QRegularExpressionMatch start = includeStartPattern().match(line);
        if (start.hasMatch()) {
            stack.append(taskCheckboxStandardPath(start.captured(2)));
            continue;
        }
        if (includeEndPattern().match(line).hasMatch()) {
            if (stack.size() > baseDepth) stack.removeLast();
            continue;
        }
        belongs(line);
    }
    for (const QString& path : order) result.insert(path, lines.value(path).join(u'\n'));
    return result;
}

// Turns each task item outside fenced code into a list item holding a checkbox input. The output
// has LF line ends, and include markers pass through unchanged.
QString convertGithubCheckboxes(const QString& markdown, const QString& ownerPath) {
    if (markdown.isEmpty()) return markdown;
    static const QString unchecked = QStringLiteral(
        "<input type=\"checkbox\" class=\"task-list-item-checkbox vt-task-readonly\" "
        "aria-disabled=\"true\" tabindex=\"-1\"> ");
    static const QString checkedInput = QStringLiteral(
        "<input type=\"checkbox\" class=\"task-list-item-checkbox vt-task-readonly\" checked "
        "aria-disabled=\"true\" tabindex=\"-1\"> ");
    QStringList owners;
    const QString owner = taskCheckboxStandardPath(ownerPath);
    if (!ownerPath.isEmpty()) owners.append(owner);
    const qsizetype baseDepth = owners.size();
    // One counter per file, so the main file resumes its own numbering after an include: one item,
    // an include with two, then another item give 0, then 0 and 1, then 1.
    QHash<QString, quint64> counters;
    QStringList out;
    bool inFence = false;
    for (const QString& line : normalizedLines(markdown)) {
        if (isFenceLine(line)) {
            inFence = !inFence;
            out.append(line);
            continue;
        }
        if (inFence) {
            out.append(line);
            continue;
        }
        const QRegularExpressionMatch start = includeStartPattern().match(line);
        if (start.hasMatch()) {
            owners.append(taskCheckboxStandardPath(start.captured(2)));
            out.append(line);
            continue;
        }
        if (includeEndPattern().match(line).hasMatch()) {
            if (owners.size() > baseDepth) owners.removeLast();
            out.append(line);
            continue;
        }
        const QRegularExpressionMatch task = taskItemPattern().match(line);
        if (!task.hasMatch()) {
            out.append(line);
            continue;
        }
        QString input = markIsChecked(task.capturedView(3)) ? checkedInput : unchecked;
        // Without a known owner the box is still made, but carries no stamp.
        if (!owners.isEmpty() && !owners.last().isEmpty()) {
            const QString& file = owners.last();
            const quint64 n = counters.value(file, 0);
            counters.insert(file, n + 1);
            input.insert(input.indexOf(u'>'), taskCheckboxStamp(n, file, task.captured(4)));
        }
        // Indent, marker and text are kept; the white space between marker and mark becomes a
        // single space.
        out.append(task.captured(1) + task.captured(2) + u' ' + input + task.captured(4));
    }
    return out.join(u'\n');
}

// Pairs the n-th unstamped checkbox of a file in the page with the n-th task item of that file's
// source. Boxes inside pre or code elements are passed over, as are those that already carry an
// index.
QString htmlByStampingTaskCheckboxes(const QString& html, const QString& mainPath,
                                     const std::function<QString(const QString&)>& sourceForPath) {
    if (html.isEmpty()) return html;
    static const QRegularExpression tokens(
        QStringLiteral(R"(<!--\s*vantry:\s*include\s*\[(.*?)\]\{(.*?)\}\s*-->|)"
                       R"(<!--\s*vantry:\s*end include\s*\[(.*?)\]\s*-->|)"
                       R"(</?pre\b[^>]*>|</?code\b[^>]*>|<input\b[^>]*>)"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList stack;
    const QString main = taskCheckboxStandardPath(mainPath);
    if (!main.isEmpty()) stack.append(main);
    const qsizetype baseDepth = stack.size();
    int preDepth = 0, codeDepth = 0;
    struct Input {
        qsizetype start, length;
    };
    QHash<QString, QList<Input>> inputs;
    QStringList order;

    for (auto it = tokens.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Lower case is used just for recognizing tags; paths are taken from the match itself,
        // with their case intact.
        const QString lower = m.captured(0).toLower();
        // Which alternative matched tells the marker kinds apart (white space may vary).
        if (m.capturedStart(2) >= 0) {
            stack.append(taskCheckboxStandardPath(m.captured(2)));
        } else if (m.capturedStart(3) >= 0) {
            if (stack.size() > baseDepth) stack.removeLast();
        } else if (lower.startsWith(QLatin1String("<pre"))) {
            ++preDepth;
        } else if (lower.startsWith(QLatin1String("</pre"))) {
            // Held at zero, so that a stray closing tag cannot offset a later opening one and make
            // code look like page text.
            preDepth = std::max(0, preDepth - 1);
        } else if (lower.startsWith(QLatin1String("<code"))) {
            ++codeDepth;
        } else if (lower.startsWith(QLatin1String("</code"))) {
            codeDepth = std::max(0, codeDepth - 1);
        } else if (preDepth == 0 && codeDepth == 0 &&
                   !lower.contains(QLatin1String("data-vt-task-index")) &&
                   lower.contains(QLatin1String("checkbox"))) {
            if (stack.isEmpty() || stack.last().isEmpty()) continue;
            if (!inputs.contains(stack.last())) order.append(stack.last());
            inputs[stack.last()].append({m.capturedStart(0), m.capturedLength(0)});
        }
    }

    struct Insertion {
        qsizetype at;
        QString stamp;
    };
    QList<Insertion> insertions;
    for (const QString& file : order) {
        const QList<Input>& listed = inputs.value(file);
        // With no callback the text is null and lists no items, so the count test below leaves the
        // file unstamped.
        const QString text = sourceForPath ? sourceForPath(file) : QString();
        const QStringList items = taskListRemaindersInSource(text);
        // A page with two boxes for a file whose source lists three items gets no stamps for that
        // file; other files are still handled.
        if (items.size() != listed.size()) continue;  // cannot tell which box is which
        for (qsizetype n = 0; n < listed.size(); ++n) {
            const Input& input = listed.at(n);
            // The search starts at the last character of the matched tag, which is its closing
            // bracket, so the stamp lands just inside the tag.
            const qsizetype close = html.lastIndexOf(u'>', input.start + input.length - 1);
            insertions.append({close, taskCheckboxStamp(quint64(n), file, items.at(n))});
        }
    }
    if (insertions.isEmpty()) return html;
    // One pass in page order (inserting one by one would move the page once per box).
    std::sort(insertions.begin(), insertions.end(),
              [](const Insertion& a, const Insertion& b) { return a.at < b.at; });
    QString out;
    qsizetype extra = 0;
    for (const Insertion& insertion : insertions) extra += insertion.stamp.size();
    out.reserve(html.size() + extra);
    qsizetype from = 0;
    for (const Insertion& insertion : insertions) {
        out += QStringView(html).mid(from, insertion.at - from);
        out += insertion.stamp;
        // The closing bracket at this position has not been copied yet; it opens the next piece.
        from = insertion.at;
    }
    out += QStringView(html).mid(from);
    return out;
}

}  // namespace MultiMarkdown
