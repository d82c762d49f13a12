#pragma once
// A folder of files made by a test, a document showing one of them, and the include passes
// over it.
#include <QFile>
#include <QUrl>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTIncludeState.h"
#include "app/pipeline/DocumentIncludes.h"
#include "app/processing/TextScanning.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

struct IncludeFixture {
    QString dir = testsupport::scratchDir("includes");
    MarkdownDocument doc;
    VTIncludeSourceFacts facts;
    VTIncludeServices services;

    QString path(const QString& relative) const { return dir + QLatin1Char('/') + relative; }
    QString write(const QString& relative, const QByteArray& bytes) {
        return testsupport::writeFile(path(relative), bytes);
    }
    // Shows the file (written with the text) as the document.
    void open(const QString& relative, const QString& text) {
        const QString file = write(relative, text.toUtf8());
        doc.setBaseURL(QUrl::fromLocalFile(file));
        doc.setFileURL(QUrl::fromLocalFile(file));
        doc.setOrigDoc(file);
        doc.setOriginalFileLocation(file);
        facts.text = text;
    }
    VTDocumentIncludes includes() { return VTDocumentIncludes(doc, facts, services); }
    QString markdownPass(const QString& text) {
        return includes().insertIncludedFiles(text, QUrl(), true);
    }
    QString htmlPass(const QString& text) {
        return includes().insertIncludedFiles(text, QUrl(), false);
    }
    QString codePass(const QString& text) { return includes().insertIncludedCode(text, QUrl()); }
    // A render's fresh start.
    void newRender() { VTIncludeState::of(doc).setFileLoadCount({}); }
};

inline void setBoolDefault(const char* key, bool value) {
    platform::UserDefaults::standardUserDefaults().setBool(value, QLatin1String(key));
}

// A file included with markers, as the pass leaves it in place of its include line.
inline QString included(const QString& path, const QString& text) {
    return QLatin1Char('\n') + VTWrapIncludedText(path, path, text) + QLatin1Char('\n');
}

inline QString loopParagraph(const QString& name) {
    return QStringLiteral(
               "\n<p class=\"vterrormsg\">[[Recursive include, aborting]]: A file included in %1 "
               "has created an infinite loop.</p>\n")
        .arg(name);
}
