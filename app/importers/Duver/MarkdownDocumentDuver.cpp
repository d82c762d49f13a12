// The document's side of a Duver project: compiling it into the text and watching every
// file the compile read.
#include <QDir>
#include <QFileInfo>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTPathUtilities.h"
#include "app/importers/Duver/DuverCompiler.h"
#include "app/importers/Duver/VTDuverDocument.h"
#include "app/importers/Scrivener/VTImportDocumentHooks.h"

VTDuverDocument& VTDuverDocument::of(const MarkdownDocument& document) {
    return obtainComponent<VTDuverDocument>(document);
}

// Compiles the project and puts the result into the document, then extends the list of watched
// files. A failed compile takes the same path, with a message for text.
void VTDuverDocument::renderDuverDocument() {
    auto hooks = VTImportDocumentHooks::current();
    // 1.
    QString project = m_document.originalFileLocation();
    // The base URL stands in when the document has no original location.
    if (project.isEmpty()) project = VTPath::pathOfURL(m_document.baseURL());
    // 2, 3, 4.
    hooks->showHTMLNotification(m_document, VTLocalizedTipString(QStringLiteral("tip.compiling")), QStringLiteral("clear"));
    const DuverCompileResult result = DuverCompiler::compileProjectAtPath(
        project, VTLocalizedTipString(QStringLiteral("tip.duver.missingFile")),
        VTLocalizedTipString(QStringLiteral("tip.duver.headingOverflow")));
    // The compile is synchronous, so the notice can be cleared as soon as it returns, for failures
    // too.
    hooks->clearHTMLNotification(m_document);
    // 5, 6.
    QString text = result.markdown.value_or(QStringLiteral(""));
    if (result.failure == 1) text = VTLocalizedTipString(QStringLiteral("tip.duver.unreadable"));
    else if (result.failure == 2) text = VTLocalizedTipString(QStringLiteral("tip.duver.wrongFormat"));
    m_document.setText(text);
    m_document.flags().setShouldReload(true);
    // 7.
    QString title = result.title.value_or(QString());
    // Also covers failures that leave no title: a folder named "Book.duver" gives "Book".
    if (title.isEmpty()) title = QFileInfo(project).completeBaseName();
    m_document.setNoteTitle(title);
    // 8. The project file stays watched, so a repaired project recovers.
    QStringList watch{VTPath::appendingPathComponent(project, QStringLiteral(".duver/project.json"))};
    // On success the project file comes first in readPaths too, so the contains test keeps it from
    // being listed twice.
    for (const QString& path : result.readPaths)
        if (!path.isEmpty() && !watch.contains(path)) watch << path;
    m_document.addIncludedFiles(watch);
    // 9, 10.
    if (!m_document.watch().watching()) hooks->setupAndStartStream(m_document);
    hooks->refreshWindowTitle(m_document);
}
