// The platform document's fixed answers (never saved, always closes) and the document's
// diagnostics: its log line and its debugging description.
#include <QStringList>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTPathUtilities.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"

QByteArray MarkdownDocument::dataOfType(const QString&, int* errorCode) const {
    if (errorCode) *errorCode = -4;
    return QByteArray();
}

QString MarkdownDocument::loggerLine(const QString& message, const QString& basePath,
                                     const QString& sender) {
    return QStringLiteral("%1\n\t(%2, %3)").arg(message, VTPath::lastPathComponent(basePath), sender);
}

void MarkdownDocument::logger(const QString& message, const QString& sender) const {
    if (!platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("debugMode"))) return;
    DDLogWarn(loggerLine(message, VTPath::pathOfURL(baseURL()), sender));
}

QString MarkdownDocument::description() const {
    const auto flag = [](bool b) { return QString::number(b ? 1 : 0); };
    const auto orNil = [](const QString& s) { return s.isEmpty() ? QStringLiteral("(null)") : s; };
    return QStringLiteral("<MarkdownDocument: %1>").arg(quintptr(this), 0, 16) +
           QStringLiteral(" kqueue: %1 mainStats: %2 outlineMode: %3 decimal: %4 APA: %5 spelling: %6 "
                          "grammar: %7 analyzeReadability: %8 isUpdating: %9 showingError: %10 "
                          "wordCount: %11 html: (%12 chars) baseURL: %13 cssPath: %14 origDoc: %15 "
                          "webView: %16")
               .arg(m_kqueue ? QStringLiteral("<FileWatcher>") : QStringLiteral("(null)"),
                    QStringLiteral("(see statistics)"), flag(m_outlineMode), flag(m_outlineModeDecimal),
                    flag(m_outlineModeAPA), flag(m_spellingShowing), flag(m_grammarShowing),
                    flag(m_analyzeReadability), flag(m_isUpdating))
               .arg(flag(m_showingError), QStringLiteral("(null)"), QString::number(html().size()),
                    orNil(baseURL().toString()), orNil(cssPath()), orNil(origDoc()),
                    QStringLiteral("0x%1").arg(quintptr(webView()), 0, 16));
}
