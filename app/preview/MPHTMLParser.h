#pragma once
// A small, forgiving HTML reader with no DTD: a character feed with an offset stack, an
// event parser (start tags with double-quoted attributes, end tags, text) that reports to a
// delegate, and a document that builds a tree of elements and text nodes, closing br, hr,
// meta, img and link by itself. Names keep their case and compare without it. The document
// resolves the standard named entities and numeric character references; "&nbsp;" is a
// plain space. Malformed markup never stops a pass; bytes in no encoding give no feed.
#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringConverter>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/document/MPHTMLNode.h"

// The feed's misuse: a name ("BufferUnderflowException", "OffsetStackEmptyException") and a
// reason.
class MPFeedException : public std::runtime_error {
  public:
    MPFeedException(QString name, QString reason)
        : std::runtime_error((name + QStringLiteral(": ") + reason).toStdString()),
          m_name(std::move(name)), m_reason(std::move(reason)) {}
    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }

  private:
    QString m_name;
    QString m_reason;
};

class StringFeed {
  public:
    enum class Encoding { UTF8, UTF16, UTF32, Windows1252 };
    // No string (a null QString) gives no feed.
    static std::unique_ptr<StringFeed> initWithString(const QString& string);
    // UTF-8, UTF-16, UTF-32, then Windows-1252: the first that decodes wins.
    static std::unique_ptr<StringFeed> initWithStringData(const QByteArray& data);
    static std::unique_ptr<StringFeed> initWithStringData(const QByteArray& data, Encoding encoding);
    static std::optional<QString> decode(const QByteArray& data, Encoding encoding);

    qsizetype length() const { return m_text.size(); }
    bool isFinished() const { return m_offset >= m_text.size(); }
    QChar getCharacter();
    QString getString(qsizetype n);
    bool stringFollows(const QString& s) const;
    std::optional<QString> readUntil(const QString& s);
    bool skipUntil(const QString& s);
    std::optional<QString> readUntil(const QString& s, const QString& notEncountering);
    using CharacterSet = std::function<bool(QChar)>;
    QString readUntilCharacterInSet(const CharacterSet& set);
    void skipUntilCharacterInSet(const CharacterSet& set);
    void consumeCharactersInSet(const CharacterSet& set);
    qsizetype offset() const { return m_offset; }
    void setOffset(qsizetype n);
    void pushCurrentOffset() { m_stack.push_back(m_offset); }
    void restoreOffset();
    void skipOffset();
    const QString& feedString() const { return m_text; }

  private:
    explicit StringFeed(QString text) : m_text(std::move(text)) {}
    // The next occurrence of s at or after the offset, or -1. Searches remember their
    // answers, so asking again from a later offset never scans the same text twice.
    qsizetype find(const QString& s) const;

    QString m_text;
    qsizetype m_offset = 0;
    std::vector<qsizetype> m_stack;
    struct Memo {
        qsizetype from = -1;
        qsizetype at = -1;  // -1: none from `from` on
    };
    mutable QHash<QString, Memo> m_memo;
};

class MPHTMLParser;

class MPHTMLParserDelegate {
  public:
    virtual ~MPHTMLParserDelegate() = default;
    virtual void htmlParserDidStartElement(MPHTMLParser*, const QString& name,
                                           const QList<QPair<QString, QString>>& attributes) = 0;
    virtual void htmlParserDidEndElement(MPHTMLParser*, const QString& name) = 0;
    virtual void htmlParserDidEncounterPlainText(MPHTMLParser*, const QString& text) = 0;
    // The character of the text between "&" and ";", 0 for none.
    virtual char32_t htmlParserCharacterForEscapeCode(MPHTMLParser*, const QString&) { return 0; }
};

class MPHTMLParser {
  public:
    static std::unique_ptr<MPHTMLParser> initWithDocumentData(const QByteArray& data);
    static std::unique_ptr<MPHTMLParser> initWithDocumentString(const QString& string);
    void parse();
    MPHTMLParserDelegate* delegate() const { return m_delegate; }
    void setDelegate(MPHTMLParserDelegate* d) { m_delegate = d; }
    // The text report's clean-up: line ends trimmed, runs of blanks cut to their first
    // character; nothing when only blanks are left.
    static std::optional<QString> cleanedText(const QString& text);

  private:
    explicit MPHTMLParser(std::unique_ptr<StringFeed> feed) : m_feed(std::move(feed)) {}
    bool encounteredTagStart();
    bool readElementAndCallback(const QString& tagText);
    bool encounteredEscapeStart();
    QString unescapeAttributeString(const QString& value);
    std::optional<QString> readAndUnescapeNext(StringFeed& feed);
    void delegateInformText();
    void delegateInformElementStart(const QString& name, const QList<QPair<QString, QString>>& attrs);
    void delegateInformElementEnd(const QString& name);
    char32_t delegateGetEscapeValue(const QString& code);

    std::unique_ptr<StringFeed> m_feed;
    QString m_plainBuffer;
    MPHTMLParserDelegate* m_delegate = nullptr;
};

class MPHTMLAttributes {
  public:
    MPHTMLAttributes() = default;
    // One attribute per pair; two names equal ignoring case give no list.
    static std::unique_ptr<MPHTMLAttributes> initWithAttributeDict(
        const QList<QPair<QString, QString>>& attributes);
    const MPHTMLAttribute* attributeForName(const QString& name) const;
    void removeAttributeForName(const QString& name);
    void setValueForAttributeName(const QString& value, const QString& name);
    QStringList attributeNames() const;
    QList<QPair<QString, QString>> dictionaryRepresentation() const;
    bool cssMatchesClass(const QString& name) const;
    bool cssMatchesID(const QString& name) const;
    bool cssMatchesSelector(const QString& selector) const;
    const std::vector<MPHTMLAttribute>& attributes() const { return m_attributes; }

  private:
    bool wordIn(const QString& attribute, const QString& name) const;
    std::vector<MPHTMLAttribute> m_attributes;
};

class MPHTMLElement : public MPHTMLNode {
  public:
    MPHTMLElement(QString name, std::unique_ptr<MPHTMLAttributes> attributes);
    ~MPHTMLElement() override;
    bool compareName(const QString& name) const {
        return m_name.compare(name, Qt::CaseInsensitive) == 0;
    }
    qsizetype numberOfChildren() const { return qsizetype(m_children.size()); }
    // Out of range raises std::out_of_range.
    MPHTMLNode* childAtIndex(qsizetype index) const;
    QList<MPHTMLElement*> childElementsWithName(const QString& name) const;
    QList<MPHTMLElement*> childElementsMatching(const std::function<bool(const MPHTMLElement&)>& predicate) const;
    QString stringValue() const override;
    const QString& elementName() const { return m_name; }
    // None when the element was made from attributes that clash.
    const MPHTMLAttributes* attributes() const { return m_attributes.get(); }
    const std::vector<std::unique_ptr<MPHTMLNode>>& children() const { return m_children; }
    MPHTMLNode* appendChild(std::unique_ptr<MPHTMLNode> child);
    std::unique_ptr<MPHTMLNode> takeChild(qsizetype index);

  private:
    QString m_name;
    std::unique_ptr<MPHTMLAttributes> m_attributes;
    std::vector<std::unique_ptr<MPHTMLNode>> m_children;
};

class MPHTMLDocument : public MPHTMLParserDelegate {
  public:
    enum Flags { AutoClose = 1 };
    // Flags 1 (auto-closing on).
    static std::unique_ptr<MPHTMLDocument> initWithDocumentData(const QByteArray& data, int flags = AutoClose);
    static std::unique_ptr<MPHTMLDocument> initWithDocumentString(const QString& string, int flags);
    MPHTMLElement* rootElement() const { return m_root.get(); }
    // Circumstances: 1 just opened, 2 another element starts inside it, 3 its end tag.
    static bool isAutocloseTag(const QString& name, int circumstance);
    static std::optional<char32_t> characterForEntity(const QString& code);

    void htmlParserDidStartElement(MPHTMLParser*, const QString& name,
                                   const QList<QPair<QString, QString>>& attributes) override;
    void htmlParserDidEndElement(MPHTMLParser*, const QString& name) override;
    void htmlParserDidEncounterPlainText(MPHTMLParser*, const QString& text) override;
    char32_t htmlParserCharacterForEscapeCode(MPHTMLParser*, const QString& code) override;
    void closeCurrentElement();
    void pushCurrentElement(std::unique_ptr<MPHTMLElement> element);

  private:
    MPHTMLDocument() = default;
    void beginParsing(int flags);
    std::unique_ptr<MPHTMLParser> m_parser;
    std::unique_ptr<MPHTMLElement> m_root;
    MPHTMLElement* m_current = nullptr;
    int m_flags = 0;
};
