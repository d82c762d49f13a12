#pragma once
// The ~1 MB Markdown text the save benches convert: sections of headings, emphasis, quotes,
// dashes, links, lists, block quotes, tables and fenced code. Only the revision marker in its
// first paragraph changes between saves.
#include <QString>

inline QString saveBenchMarkdown(int revision) {
    QString t = QStringLiteral("Title: Save benchmark\n\n");
    t += QStringLiteral("Revision marker rev%1x here.\n\n").arg(revision);
    for (int i = 1; t.size() < 1024 * 1024; ++i) {
        const QString n = QString::number(i);
        t += "## Section " + n + " with *emphasis* and \"quotes\"\n\n";
        t += "A paragraph with **strong** words, `code`, a [link](https://example.org/" + n +
             ") and more. It goes on -- with dashes... as prose does,\nover a second line with "
             "_more_ emphasis.\n\n";
        t += "- item one\n- item *two*\n  - nested item\n\n> A quote.\n\n";
        t += "| Name | Value |\n|:-----|------:|\n| a" + n + " | " + n + " |\n\n";
        t += "```python\ndef f(x):\n    return x * " + n + "\n```\n\n";
    }
    return t;
}
