// Office math (OMML) to LaTeX: each equation's elements are copied into a small XML fragment
// while the main document is read and converted when the equation ends.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "app/importers/DOCX/DOCXToMarkdownConverterState.h"

using importers::XMLAttributes;

namespace {

// Turns equation elements into inline LaTeX in three stages. mathStart and mathEnd rebuild the
// markup as text in the shared BodyState, and the end of an m:oMath hands it to
// convertOMMLToLatex. That parses the fragment with libxml2, walks the tree recursively through
// latexForNode, and replaces Greek letters last, over the finished string. The result goes between
// dollar signs into the open table cell, or else into the paragraph. The fragment has to be
// converted before the state is reset, since it lives only there.
QString openTag(const QString& name, const XMLAttributes& attributes) {
    QString tag = QLatin1Char('<') + name;
    for (const auto& a : attributes)
        tag += QLatin1Char(' ') + a.first + QStringLiteral("=\"") +
               importers::escapedXMLText(a.second, true) + QLatin1Char('"');
    return tag + QLatin1Char('>');
}

// The fragment can lack the declaration of its prefix, and libxml2 then keeps the prefix in the
// node name. Cutting at the colon makes "m:sSub" and "sSub" compare alike.
QString localName(const xmlNode* node) {
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(node->name));
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    return colon >= 0 ? name.mid(colon + 1) : name;
}

// The last element child of that local name.
const xmlNode* child(const xmlNode* node, QLatin1String name) {
    const xmlNode* found = nullptr;
    for (const xmlNode* c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && localName(c) == name) found = c;
    return found;
}

QString latexForNode(const xmlNode* node);

// The marker stands in only for an absent element; one that is present but has no text gives an
// empty string.
QString latexOrMarker(const xmlNode* node, const char* missing) {
    return node ? latexForNode(node) : QString::fromLatin1(missing);
}

// Recurses through the operands, so structures nest: a fraction whose num holds an sSup of x and
// 2, over y, gives "\frac{x^{2}}{y}". The two-argument and three-argument arg() calls substitute
// in one pass, so a "%1" inside an operand's text is left alone.
QString latexForNode(const xmlNode* node) {
    const QString name = localName(node);
    if (name == QLatin1String("t")) {
        // The text as serialised: up to the first child element, entities kept.
        QString text;
        for (const xmlNode* c = node->children; c && c->type != XML_ELEMENT_NODE; c = c->next)
            if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)
                text += QString::fromUtf8(reinterpret_cast<const char*>(c->content));
        // Parsing has decoded the entities, so they are put back here. The replace catches a bare
        // ">" that is still left; text already holding "&gt;" has none to match.
        return importers::escapedXMLText(text).replace(QLatin1Char('>'), QLatin1String("&gt;"));
    }
    if (name == QLatin1String("sSub"))
        return QStringLiteral("%1_{%2}").arg(latexOrMarker(child(node, QLatin1String("e")), "?"),
                                             latexOrMarker(child(node, QLatin1String("sub")), "?"));
    if (name == QLatin1String("sSup"))
        return QStringLiteral("%1^{%2}").arg(latexOrMarker(child(node, QLatin1String("e")), "?"),
                                             latexOrMarker(child(node, QLatin1String("sup")), "?"));
    // A missing base shows as "?", but a missing script leaves empty braces, as in "x_{}^{2}".
    if (name == QLatin1String("sSubSup"))
        return QStringLiteral("%1_{%2}^{%3}")
            .arg(latexOrMarker(child(node, QLatin1String("e")), "?"),
                 latexOrMarker(child(node, QLatin1String("sub")), ""),
                 latexOrMarker(child(node, QLatin1String("sup")), ""));
    if (name == QLatin1String("f"))
        return QStringLiteral("\\frac{%1}{%2}")
            .arg(latexOrMarker(child(node, QLatin1String("num")), "?"),
                 latexOrMarker(child(node, QLatin1String("den")), "?"));
    // Other elements, such as runs and the operand wrappers, add no LaTeX of their own: their
    // children's output is joined in document order, and a subtree without text elements gives
    // nothing.
    QString out;
    for (const xmlNode* c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) out += latexForNode(c);
    return out;
}

bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

}  // namespace

void DOCXToMarkdownConverter::mathStart(const QString& name, const XMLAttributes& a) {
    BodyState& s = *m_s;
    if (name == QLatin1String("m:oMathPara")) {
        s.inMath = s.inBlockMath = true;
        s.omml = openTag(name, a);
    } else if (name == QLatin1String("m:oMath")) {
        s.inMath = true;
        // Assigned, not appended: this drops an enclosing m:oMathPara's opening tag, whose closing
        // tag would otherwise be missing when the fragment is parsed.
        s.omml = openTag(name, a);
    } else if (s.inMath && s.omml) {
        *s.omml += openTag(name, a);
    }
}

void DOCXToMarkdownConverter::mathEnd(const QString& name) {
    BodyState& s = *m_s;
    if (name == QLatin1String("m:oMath")) {
        if (s.omml) *s.omml += QLatin1String("</m:oMath>");
        if (s.inMath && s.omml && !s.omml->isEmpty()) {
            const QString latex = convertOMMLToLatex(*s.omml);
            // An equation without content writes nothing (not an empty "$$").
            if (!latex.isEmpty()) {
                // With neither a cell nor a paragraph open, the append below would dereference an
                // empty optional.
                if (!s.cell && !s.paragraph) s.paragraph = QString(QLatin1String(""));
                (s.cell ? *s.cell : *s.paragraph) += QStringLiteral("$%1$").arg(latex);
            }
        }
        // Clearing both makes later tags pass without effect until the next equation starts.
        s.inMath = s.inBlockMath = false;
        s.omml.reset();
    } else if (name == QLatin1String("m:oMathPara")) {
        // Writes nothing, as each equation was written at its own m:oMath end; a leftover fragment
        // is dropped.
        s.inMath = s.inBlockMath = false;
        s.omml.reset();
    } else if (s.inMath && s.omml) {
        *s.omml += QStringLiteral("</%1>").arg(name);
    }
}

QString DOCXToMarkdownConverter::convertOMMLToLatex(const QString& fragment) const {
    // XML allows one top-level element, so the wrapper lets the fragment hold several siblings, or
    // none.
    const QByteArray xml =
        QByteArrayLiteral("<root>") + fragment.toUtf8() + QByteArrayLiteral("</root>");
    // No recovery, no network, no DTD; undeclared prefixes are only namespace warnings.
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), "equation.xml", "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return QStringLiteral("[OMML parse error]");
    const xmlNode* root = xmlDocGetRootElement(doc);
    QString out;
    if (root)
        for (const xmlNode* c = root->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) out += latexForNode(c);
    // The strings in out are copies, so the tree can go; root is only tested for null afterwards.
    xmlFreeDoc(doc);
    if (!root) return QStringLiteral("[OMML parse error]");
    return stringByReplacingGreekLettersWithLatex(out);
}

// Built once, on first use, and static so that the returned reference stays valid. Capitals that
// look like Latin ones map to plain letters, having no command in standard LaTeX.
const QHash<QChar, QString>& DOCXToMarkdownConverter::greekLetterLatexMap() {
    static const QHash<QChar, QString> map = [] {
        QHash<QChar, QString> m;
        const struct {
            char16_t letter;
            const char* latex;
        } table[] = {
            {u'Α', "A"},        {u'Β', "B"},      {u'Ε', "E"},        {u'Ζ', "Z"},
            {u'Η', "H"},        {u'Ι', "I"},      {u'Κ', "K"},        {u'Μ', "M"},
            {u'Ν', "N"},        {u'Ο', "O"},      {u'Ρ', "P"},        {u'Τ', "T"},
            {u'Χ', "X"},        {u'Γ', "\\Gamma"}, {u'Δ', "\\Delta"}, {u'Θ', "\\Theta"},
            {u'Λ', "\\Lambda"}, {u'Ξ', "\\Xi"},   {u'Π', "\\Pi"},     {u'Σ', "\\Sigma"},
            {u'Υ', "\\Upsilon"}, {u'Φ', "\\Phi"}, {u'Ψ', "\\Psi"},    {u'Ω', "\\Omega"},
            {u'α', "\\alpha"},  {u'β', "\\beta"}, {u'γ', "\\gamma"},  {u'δ', "\\delta"},
            {u'ε', "\\epsilon"}, {u'ζ', "\\zeta"}, {u'η', "\\eta"},   {u'θ', "\\theta"},
            {u'ι', "\\iota"},   {u'κ', "\\kappa"}, {u'λ', "\\lambda"}, {u'μ', "\\mu"},
            {u'ν', "\\nu"},     {u'ξ', "\\xi"},   {u'π', "\\pi"},     {u'ρ', "\\rho"},
            {u'σ', "\\sigma"},  {u'τ', "\\tau"},  {u'υ', "\\upsilon"}, {u'φ', "\\phi"},
            {u'χ', "\\chi"},    {u'ψ', "\\psi"},  {u'ω', "\\omega"},  {u'ο', "o"},
        };
        for (const auto& e : table) m.insert(QChar(e.letter), QString::fromLatin1(e.latex));
        return m;
    }();
    return map;
}

// Works on single UTF-16 units; those not in the map, surrogate halves included, are copied in
// order. The ASCII commands already in the text therefore come through unchanged.
QString DOCXToMarkdownConverter::stringByReplacingGreekLettersWithLatex(const QString& text) {
    const QHash<QChar, QString>& map = greekLetterLatexMap();
    QString out;
    out.reserve(text.size());
    bool afterCommand = false;
    for (const QChar c : text) {
        const auto it = map.constFind(c);
        const QString piece = it != map.cend() ? *it : QString(c);
        // "\alpha x", not "\alphax" (another command name).
        if (afterCommand && isAsciiLetter(piece.front())) out += QLatin1Char(' ');
        out += piece;
        // Set only by pieces that are commands: "αβ" gives "\alpha\beta" and "α2" gives "\alpha2",
        // while "αx" needs the space.
        afterCommand = it != map.cend() && piece.startsWith(QLatin1Char('\\'));
    }
    return out;
}
