#pragma once
// Rendering helpers of the MultiMarkdown layer's tests, with the flags the built-in processor
// passes (snippet and notes; smart typography where a case asks for it).
#include <QRegularExpression>
#include <QString>

#include "app/processing/mmd/MarkdownToString.h"
#include "tests/support/QtPrinters.h"

namespace mmdtest {

inline constexpr unsigned long kPreview = mmd::EXT_SNIPPET | mmd::EXT_NOTES;

inline QString html(const QString& text, unsigned long flags = kPreview) {
    return QString::fromUtf8(mmd::markdown_to_string(text.toUtf8(), flags, mmd::HTML_FORMAT));
}

// The HTML with character references decoded, runs of white space (no-break spaces too) as one
// space and none between two tags: the form in which MultiMarkdown's own output is compared.
inline QString folded(const QString& html) {
    static const QRegularExpression reference(QStringLiteral("&(#x[0-9a-fA-F]+|#[0-9]+|[a-z]+);"));
    QString out;
    qsizetype copied = 0;
    for (auto it = reference.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        char32_t cp = 0;
        if (name.startsWith(QLatin1String("#x")))
            cp = char32_t(name.mid(2).toUInt(nullptr, 16));
        else if (name.startsWith(u'#'))
            cp = char32_t(name.mid(1).toUInt());
        else
            cp = name == u"amp"    ? U'&'
                 : name == u"lt"   ? U'<'
                 : name == u"gt"   ? U'>'
                 : name == u"quot" ? U'"'
                 : name == u"apos" ? U'\''
                 : name == u"nbsp" ? U'\u00a0'
                                   : 0;
        if (!cp) continue;
        out += html.mid(copied, m.capturedStart() - copied);
        out += QString::fromUcs4(&cp, 1);
        copied = m.capturedEnd();
    }
    out += html.mid(copied);
    static const QRegularExpression space(QStringLiteral("[\\s\\x{00a0}]+"));
    static const QRegularExpression betweenTags(QStringLiteral(">\\s+<"));
    return out.replace(space, QStringLiteral(" "))
        .replace(betweenTags, QStringLiteral("><"))
        .trimmed();
}

struct Case {
    const char* text;
    const char* expected;
};

}  // namespace mmdtest
