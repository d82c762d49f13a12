#pragma once
// The node records of the HTML mini-parser's tree: the node base, a run of text, and one
// attribute. The elements, attribute lists and the parser itself are in
// app/preview/MPHTMLParser.h.
#include <QString>
#include <stdexcept>

class MPHTMLElement;

// Raised when an operation is asked of a node kind that does not have it.
class MPUnrecognizedOperation : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

class MPHTMLNode {
  public:
    virtual ~MPHTMLNode() = default;
    // The node's text. A plain node has none: asking it is a programming error.
    virtual QString stringValue() const;
    MPHTMLElement* parentNode() const { return m_parent; }
    void setParentNode(MPHTMLElement* parent) { m_parent = parent; }

  private:
    MPHTMLElement* m_parent = nullptr;  // not owned
};

class MPHTMLTextNode : public MPHTMLNode {
  public:
    explicit MPHTMLTextNode(QString text) : m_text(std::move(text)) {}
    const QString& nodeText() const { return m_text; }
    QString stringValue() const override { return m_text; }

  private:
    QString m_text;
};

class MPHTMLAttribute {
  public:
    MPHTMLAttribute(QString name, QString value)
        : m_name(std::move(name)), m_value(std::move(value)) {}
    static MPHTMLAttribute attributeWithName(const QString& name, const QString& value) {
        return MPHTMLAttribute(name, value);
    }
    const QString& attributeName() const { return m_name; }
    const QString& attributeValue() const { return m_value; }
    // The same name, ignoring case.
    bool compareName(const QString& name) const {
        return m_name.compare(name, Qt::CaseInsensitive) == 0;
    }

  private:
    QString m_name;
    QString m_value;
};
