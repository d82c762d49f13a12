#pragma once
// Word packages built by the tests from part strings with the zip writer, and converted.
#include <QByteArray>
#include <QDir>
#include <QList>
#include <QPair>
#include <QString>

#include <gtest/gtest.h>

#include "app/document/TWZipCreator.h"
#include "app/importers/DOCX/DOCXToMarkdownConverter.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

namespace docxtest {

// Sets a user default for the rest of the scope and removes it again at the scope's end, so
// the tests after it see the registered value.
class SetDefault {
  public:
    SetDefault(const char* key, bool on) : m_key(QString::fromLatin1(key)) {
        platform::UserDefaults::standardUserDefaults().setBool(on, m_key);
    }
    ~SetDefault() { platform::UserDefaults::standardUserDefaults().removeObjectForKey(m_key); }
    SetDefault(const SetDefault&) = delete;
    SetDefault& operator=(const SetDefault&) = delete;

  private:
    QString m_key;
};

using Parts = QList<QPair<QString, QByteArray>>;

// A zip archive of the entries, in order, in a fresh scratch folder.
inline QString writePackage(const Parts& parts, const QString& fileName = QStringLiteral("doc.docx")) {
    const QString path = QDir(testsupport::scratchDir()).filePath(fileName);
    auto zip = TWZipCreator::zipCreatorWithFile(path);
    EXPECT_TRUE(zip);
    if (!zip) return path;
    for (const auto& part : parts) zip->addData(part.second, part.first, true);
    zip->commitToFile();
    return path;
}

inline QByteArray document(const QString& body) {
    return QByteArrayLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
               "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
               "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
               "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
               "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><w:body>") +
           body.toUtf8() + QByteArrayLiteral("</w:body></w:document>");
}

// A run of plain text (xml:space kept), with optional run properties.
inline QString r(const QString& text, const QString& props = QString()) {
    return QStringLiteral("<w:r>") +
           (props.isEmpty() ? QString() : QStringLiteral("<w:rPr>") + props + QStringLiteral("</w:rPr>")) +
           QStringLiteral("<w:t xml:space=\"preserve\">") + text + QStringLiteral("</w:t></w:r>");
}

inline QString p(const QString& content, const QString& props = QString()) {
    return QStringLiteral("<w:p>") +
           (props.isEmpty() ? QString() : QStringLiteral("<w:pPr>") + props + QStringLiteral("</w:pPr>")) +
           content + QStringLiteral("</w:p>");
}

inline QByteArray relationships(const QString& entries) {
    return QByteArrayLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
           entries.toUtf8() + QByteArrayLiteral("</Relationships>");
}

struct Outcome {
    std::optional<DOCXToMarkdownConverter::Result> result;
    VTError error;
    QString assetPath;
    QString markdown() const { return result ? result->markdown : QStringLiteral("<failed>"); }
};

inline Outcome convertPackage(const QString& path, const DOCXToMarkdownConverter::Limits& limits = {}) {
    DOCXToMarkdownConverter converter;
    converter.setLimits(limits);
    Outcome o;
    o.result = converter.convertDocxAtPath(path, &o.error, &o.assetPath);
    return o;
}

inline Outcome convertParts(const Parts& parts) { return convertPackage(writePackage(parts)); }

// Only a main part with this body.
inline QString convertBody(const QString& body) {
    return convertParts({{QStringLiteral("word/document.xml"), document(body)}}).markdown();
}

// Cases of one rule group: a body and the Markdown it gives.
struct Case {
    const char* name;
    QString body;
    QString markdown;
};

inline void expectCases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(convertBody(c.body), c.markdown) << c.name;
}

}  // namespace docxtest
