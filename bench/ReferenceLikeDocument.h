#pragma once
// A document of the size and make of CommonMark's reference text (217 KB: numbered sections of
// prose, each example's Markdown in a fenced block), made of CommonMark's own examples kept in
// the tests, with three marker paragraphs (top, middle, end); the one named changes at each
// revision. The same text as the save bench's small-document cases.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstdlib>

enum class ReferenceMarker { Top = 0, Middle = 1, End = 2 };

// examplesAsText: each example's Markdown also follows its block as text (its raw HTML
// unbalanced now and then, as the reference text's never is outside its blocks).
inline QString referenceLikeBaseMarkdown(bool examplesAsText = false) {
    QFile f(QStringLiteral(VANTRY_SOURCE_RESOURCES_DIR "/../app/processing/tests/data/commonmark-emphasis-and-links.json"));
    if (!f.open(QIODevice::ReadOnly)) std::abort();
    const QJsonArray examples = QJsonDocument::fromJson(f.readAll()).object().value(u"examples").toArray();
    if (examples.isEmpty()) std::abort();
    QString t = QStringLiteral("---\ntitle: A reference\n---\n\n# Introduction\n\n");
    const QString fence(32, u'`');
    for (int i = 0; t.size() < 217 * 1024; ++i) {
        const QJsonObject e = examples.at(i % examples.size()).toObject();
        if (i % 12 == 0)
            t += QStringLiteral("## %1 (%2)\n\n").arg(e.value(u"section").toString()).arg(i / 12 + 1);
        t += QStringLiteral("The rule this example shows, said in a few sentences of prose with *emphasis*, "
                            "`code` and a [link](#example-%1), as the sections of such a document are. "
                            "Example %1 follows.\n\n").arg(i + 1);
        const QString markdown = e.value(u"markdown").toString();
        t += fence + QStringLiteral(" example\n") + markdown + QStringLiteral(".\n") + markdown + fence + QStringLiteral("\n\n");
        if (examplesAsText) t += markdown + QStringLiteral("\n");
    }
    return t;
}

inline QString referenceLikeEditMarkdown(ReferenceMarker changed, int revision) {
    static const QString base = referenceLikeBaseMarkdown();
    const auto marker = [&](int at) {
        const QString text = int(changed) == at ? QStringLiteral("rev%1x").arg(revision) : QStringLiteral("steady");
        return QStringLiteral("Marker %1 [here](https://example.org/m%1%2) steady.\n\n").arg(at).arg(text);
    };
    const qsizetype intro = base.indexOf(QStringLiteral("# Introduction\n\n")) + 16;
    const qsizetype middle = base.indexOf(QStringLiteral("\nThe rule this example"), base.size() / 2) + 1;
    return base.left(intro) + marker(0) + base.mid(intro, middle - intro) + marker(1) + base.mid(middle) +
           QStringLiteral("\n") + marker(2);
}
