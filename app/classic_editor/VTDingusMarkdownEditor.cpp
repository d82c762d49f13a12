/*
 * Turns a look, a set of editing switches and a few key combinations into calls on the underlying
 * Markdown text view. Look changes run through applyLook, which writes the palette, caret, font,
 * line height, margins and syntax colours, and is fed by the theme name, the chosen caret and
 * refreshes after new text. The feature switches change the configuration object the view already
 * holds and pass it in again. Keys go from a pure lookup to a check for a receiver and then to the
 * find delegate or the top-level window. Copy and paste are routed through an optional text guard
 * before the base view sees them.
 */
#include "app/classic_editor/VTDingusMarkdownEditor.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <cmath>
#include <limits>

#include "MarkdownEditing/MarkdownEditingConfiguration.h"
#include "MarkdownEditing/MarkdownKeyEvent.h"
#include "MarkdownEditing/MarkdownSyntaxColors.h"
#include "MarkdownEditing/SpellingProvider.h"
#include "app/analysis/SpellingLanguage.h"
#include "platform/services/SpellChecker.h"
#include "app/classic_editor/VTDingusTextGuard.h"
#include "app/classic_editor/VTMarkdownEditorFindDelegate.h"
#include "platform/ui/FixedPitchFont.h"

using MarkdownEditing::MarkdownEditingConfiguration;
using MarkdownEditing::MarkdownEditingFeature;
using MarkdownEditing::MarkdownEditingStyle;
using MarkdownEditing::MarkdownKeyEvent;
namespace ModifierFlag = MarkdownEditing::ModifierFlag;

namespace {

// The syntax colours are kept as JSON text because applyLook hands them to
// MarkdownSyntaxColors::fromThemeData. If that yields no colours, the module's default colours are
// used for the look.
const char kVantryTheme[] = R"({
  "heading": "#7FB3D3",
  "emphasis": "#DAEFB3",
  "bold": "#DAEFB3",
  "italic": "#DAEFB3",
  "code": "#E8E8E8",
  "link": "#54B9E0",
  "quote": "#FFD166",
  "list": "#F78C6B",
  "fence": "#118AB2",
  "comment": "#999999",
  "strikethrough": "#999999",
  "highlight": "#FFE08A",
  "wiki": "#54B9E0",
  "rule": "#118AB2",
  "table": "#06D6A0",
  "addition": "#7FB069"
})";

const char kPaperTheme[] = R"({
  "heading": "#B0B0B2",
  "emphasis": "#1F242A",
  "bold": "#1F242A",
  "italic": "#1F242A",
  "code": "#3A3F45",
  "link": "#C97B74",
  "quote": "#8E8E93",
  "list": "#8E8E93",
  "fence": "#8E8E93",
  "comment": "#B0B0B2"
})";

// The part of a look that is neither font nor syntax colour. lookValues fills it by position, so a
// new or moved field must be matched in both initialisers there.
struct Look {
    QColor background;
    QColor text;
    QColor caret;
    QColor selectionBackground;
    // No value means that selected text keeps the normal text colour.
    std::optional<QColor> selectionText;
    // A multiple of the font's natural line height: 1.62 becomes 162 percent in the block format.
    double lineHeight;
    QColor focusDim;
};

Look lookValues(VTDingusMarkdownEditor::Appearance appearance) {
    if (appearance == VTDingusMarkdownEditor::Appearance::paper)
        return Look{QColor(247, 247, 247), QColor(31, 36, 42), QColor(31, 36, 42),
                    QColor(227, 227, 224), std::nullopt, 1.62, QColor(181, 182, 183)};
    return Look{QColor(49, 58, 58), QColor(232, 232, 232), QColor::fromRgbF(1.0, 0.4, 0.7),
                QColor(255, 224, 138), QColor(37, 37, 37), 1.0, QColor::fromRgbF(0.55, 0.55, 0.55)};
}

// Adds the fallback faces that are installed, after the font's own family. setFamilies replaces
// the whole list, so that family has to be put in first or the look would lose its face.
QFont withSymbolFallbacks(QFont font) {
    // The look's face first, then faces that carry symbols and emoji.
    QStringList families{font.family()};
    for (const char* fallback : {"DejaVu Sans", "Noto Color Emoji"})
        if (QFontDatabase::hasFamily(QString::fromLatin1(fallback)))
            families << QString::fromLatin1(fallback);
    font.setFamilies(families);
    return font;
}

}  // namespace

VTDingusMarkdownEditor::VTDingusMarkdownEditor(QWidget* parent) : MarkdownTextView(parent) {}

QString VTDingusMarkdownEditor::themeName() const {
    return m_appearance == Appearance::paper ? QStringLiteral("paper") : QStringLiteral("vantry");
}

bool VTDingusMarkdownEditor::isTableEditingEnabled() const {
    return configuration()->isEnabled(MarkdownEditingFeature::tableEditing);
}

QByteArray VTDingusMarkdownEditor::themeJSON(Appearance appearance) {
    return QByteArray(appearance == Appearance::paper ? kPaperTheme : kVantryTheme);
}

QFont VTDingusMarkdownEditor::lookFont(Appearance appearance) {
    QFont font;
    if (appearance == Appearance::paper) {
        if (QFontDatabase::hasFamily(QStringLiteral("DejaVu Serif"))) {
            font = QFont(QStringLiteral("DejaVu Serif"), 17);
        } else {
            font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
            // The hint asks Qt's font matching for a serif face where the family itself can't be
            // found.
            font.setStyleHint(QFont::Serif);
            font.setPointSize(17);
        }
    } else {
        font = platform::fixedPitchFont(21);
    }
    // The looks' sizes are the desktop's logical pixels (a point there is a pixel); as Qt
    // points on a 96 dpi screen they would draw a third larger.
    font.setPixelSize(appearance == Appearance::paper ? 17 : 21);
    font.setWeight(QFont::Normal);
    return withSymbolFallbacks(font);
}

// Centres a column of 680 in the view but keeps at least 64 at each side. Width 1000 gives (1000 -
// 680) / 2 = 160; width 700 would give 10, so 64 is used and the text gets 572. The minimum stops
// mattering from width 808 on. The vertical inset doesn't depend on the width.
std::optional<QSizeF> VTDingusMarkdownEditor::paperColumnInset(double width) {
    if (width <= 1) return std::nullopt;
    // Rounding down keeps the inset on whole pixels, so an odd spare pixel goes to the column:
    // width 1001 also gives 160.
    const double x = std::max(std::floor((width - kPaperColumnWidth) * 0.5), kPaperMinimumInset);
    return QSizeF(x, kPaperVerticalInset);
}

namespace {

// The editor's spelling marks from the application's spell checker (Hunspell), in the
// language of the text, with the words the user has learned and this bench's ignored words.
class DingusSpelling : public MarkdownEditing::SpellingProvider {
  public:
    // The tag is taken from the shared checker here and handed back in the destructor, so it lasts
    // exactly as long as this provider.
    explicit DingusSpelling(qsizetype limit)
        : m_tag(platform::SpellChecker::shared().uniqueSpellDocumentTag()), m_limit(limit) {}
    ~DingusSpelling() override { platform::SpellChecker::shared().closeSpellDocument(m_tag); }
    // The second argument is ignored, so the full text is checked whatever the caller passes. The
    // limit counts UTF-16 units, and a text of exactly that length is still checked. Text that is
    // too long or blank gives an empty list, the same result as text without mistakes.
    QList<MarkdownEditing::SpellingMark> check(const QString& text, bool) override {
        QList<MarkdownEditing::SpellingMark> marks;
        // Like highlighting, checking stops above the style's limit: the whole text is checked
        // again after every change, and marks by the hundred thousand (a long line of minified
        // text or base64) would keep the window busy.
        if (text.size() > m_limit || text.trimmed().isEmpty()) return marks;
        // One language is detected for the entire text on each check, so a text in mixed languages
        // is judged by a single one.
        const QString language = NSString_VTSpell::detectedLanguage(text);
        for (const auto& range : platform::SpellChecker::shared().misspelledRanges(text, language, m_tag))
            marks.append({MarkdownEditing::TextRange(range.location, range.length),
                          MarkdownEditing::SpellingMark::spelling});
        return marks;
    }

  private:
    qint64 m_tag;
    // Taken once at construction; a later change of the style's highlighting limit doesn't reach
    // it.
    qsizetype m_limit;
};

}  // namespace

// Sets up the view in an order that matters: the configuration first, then the look, which writes
// its caret style into that configuration, then spelling.
void VTDingusMarkdownEditor::configureForDingus() {
    setReadOnly(false);
    setTextInteractionFlags(Qt::TextEditorInteraction);
    setUndoRedoEnabled(true);
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);

    MarkdownEditingStyle style;
    style.unorderedBullet = MarkdownEditingStyle::UnorderedBullet::asterisk;
    style.boldMarker = MarkdownEditingStyle::EmphasisMarker::asterisk;
    style.italicMarker = MarkdownEditingStyle::EmphasisMarker::underscore;
    style.indentMode = MarkdownEditingStyle::IndentMode::detectFromDocument();
    style.tabWidth = 4;
    // Also passed to DingusSpelling below, so highlighting and spelling share one length limit.
    style.syntaxHighlightCharacterLimit = 300000;
    auto configuration = std::make_shared<MarkdownEditingConfiguration>(style);
    configuration->setEnabled(MarkdownEditingFeature::syntaxHighlighting, true);
    configuration->setEnabled(MarkdownEditingFeature::tableEditing, true);
    configuration->setEnabled(MarkdownEditingFeature::tableMonospace, true);
    configuration->setEnabled(MarkdownEditingFeature::lineNumbers, false);
    configuration->setEnabled(MarkdownEditingFeature::showInvisibles, false);
    configuration->setEnabled(MarkdownEditingFeature::highlightGremlins, false);
    setConfiguration(configuration);
    // Has to follow setConfiguration: applyLook stores the caret style in the current
    // configuration, and installing a new one afterwards would leave that style behind in the old
    // object.
    setThemeName(QStringLiteral("vantry"));
    // Spelling is checked as the user types (marks on code are left out by the view).
    setSpellingProvider(std::make_shared<DingusSpelling>(style.syntaxHighlightCharacterLimit));
    setContinuousSpellCheckingEnabled(true);
}

void VTDingusMarkdownEditor::setChosenCaretStyle(const std::optional<MarkdownEditing::CaretStyle>& style) {
    m_chosenCaret = style;
    applyLook();
}

// The colour is written as red, green, blue, alpha, the order caretStyleFromValue reads. It is
// left out when the style has none, so its absence survives the round trip.
QVariantMap VTDingusMarkdownEditor::caretStyleToValue(const MarkdownEditing::CaretStyle& style) {
    QVariantMap value{{QStringLiteral("shape"), MarkdownEditing::rawValue(style.shape)},
                      {QStringLiteral("motion"), MarkdownEditing::rawValue(style.motion)}};
    if (style.color)
        value.insert(QStringLiteral("color"), QVariantList{style.color->red, style.color->green,
                                                           style.color->blue, style.color->alpha});
    return value;
}

// An unknown or missing shape or motion rejects the entire value. A colour list that doesn't have
// four entries leaves the colour unset, while a list of four with a bad entry rejects the style:
// (0.2, 0.4, 1, 1) is accepted, (51, 0.4, 1, 1) is not.
std::optional<MarkdownEditing::CaretStyle> VTDingusMarkdownEditor::caretStyleFromValue(const QVariant& value) {
    const QVariantMap map = value.toMap();
    const auto shape = MarkdownEditing::caretShapeFromRawValue(map.value(QStringLiteral("shape")).toString());
    const auto motion = MarkdownEditing::caretMotionFromRawValue(map.value(QStringLiteral("motion")).toString());
    if (!shape || !motion) return std::nullopt;
    MarkdownEditing::CaretStyle style(*shape, std::nullopt, *motion);
    const QVariantList color = map.value(QStringLiteral("color")).toList();
    if (color.size() == 4) {
        double c[4];
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            c[i] = color.at(i).toDouble(&ok);
            // Written as a negated range test so that NaN, which fails both comparisons, is
            // rejected too.
            if (!ok || !(c[i] >= 0 && c[i] <= 1)) return std::nullopt;
        }
        style.color = MarkdownEditing::CaretColor(c[0], c[1], c[2], c[3]);
    }
    return style;
}

void VTDingusMarkdownEditor::setThemeName(const QString& name) {
    // The comparison is case-sensitive, so "Paper" gives the vantry look. There is no shortcut for
    // an unchanged name: m_appearance starts as vantry, and the first call must still apply that
    // look.
    m_appearance = name == QLatin1String("paper") ? Appearance::paper : Appearance::vantry;
    applyLook();
}

// Line height is stored in the text blocks and the margins in the root frame, so they belong to
// the document's content rather than to the widget and have to be checked again when the content
// changes.
void VTDingusMarkdownEditor::refreshMarkdownPresentation() { applyLook(); }

// Changes the flag in the configuration in use, then passes the same object through
// setConfiguration, as the other switches do.
void VTDingusMarkdownEditor::setTableEditingEnabled(bool enabled) {
    configuration()->setEnabled(MarkdownEditingFeature::tableEditing, enabled);
    setConfiguration(configuration());
}

void VTDingusMarkdownEditor::setShowsLineNumbers(bool shows) {
    configuration()->setEnabled(MarkdownEditingFeature::lineNumbers, shows);
    setConfiguration(configuration());
    // The text is painted on the viewport, so the repaint is requested there and not on the widget
    // itself.
    viewport()->update();
}

void VTDingusMarkdownEditor::setShowsInvisibles(bool shows) {
    configuration()->setEnabled(MarkdownEditingFeature::showInvisibles, shows);
    setConfiguration(configuration());
    viewport()->update();
}

void VTDingusMarkdownEditor::setHighlightsGremlins(bool highlights) {
    configuration()->setEnabled(MarkdownEditingFeature::highlightGremlins, highlights);
    setConfiguration(configuration());
    viewport()->update();
}

// Left and top are enough to describe the inset, because setTextContainerInset writes the same
// widths to the right and bottom.
QSizeF VTDingusMarkdownEditor::textContainerInset() const {
    const QTextFrameFormat format = document()->rootFrame()->frameFormat();
    return QSizeF(format.leftMargin(), format.topMargin());
}

// May be run again at any time: the helpers that edit the block and frame formats first compare
// with what is there and leave the document alone if it matches.
void VTDingusMarkdownEditor::applyLook() {
    const Look look = lookValues(m_appearance);
    const QFont font = lookFont(m_appearance);

    // The explicit this is needed, since inside its own initialiser the plain name already means
    // the local variable.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, look.background);
    palette.setColor(QPalette::Window, look.background);
    palette.setColor(QPalette::Text, look.text);
    palette.setColor(QPalette::Highlight, look.selectionBackground);
    // Paper keeps the text's own colour under the selection.
    palette.setColor(QPalette::HighlightedText, look.selectionText.value_or(look.text));
    setPalette(palette);
    setAutoFillBackground(true);
    viewport()->setAutoFillBackground(true);
    m_insertionPointColor = look.caret;
    using MarkdownEditing::CaretColor;
    using MarkdownEditing::CaretStyle;
    // A chosen caret replaces the look's style as a whole; its shape, colour and motion are not
    // mixed with the look's. insertionPointColor() goes on reporting the look's own colour.
    configuration()->setCaretStyle(m_chosenCaret.value_or(CaretStyle(
        CaretStyle::Shape::bar, CaretColor::fromQColor(look.caret), CaretStyle::Motion::blink)));
    setFont(font);
    applyLineHeightAndFont(font, look.text, look.lineHeight);

    auto& controller = markdownController();
    if (m_appearance == Appearance::vantry) {
        // The margins are set before the controller refreshes its base inset, the same order as in
        // applyPaperColumn.
        setTextContainerInset(QSizeF(15, 30));
        controller.refreshTypewriterBaseInset();
    }
    controller.setPresentationBaseFont(font);
    const auto parsed = MarkdownEditing::MarkdownSyntaxColors::fromThemeData(themeJSON(m_appearance));
    // get_if gives null when the parse result holds something other than colours, which leads to
    // the defaults.
    if (const auto* colors = std::get_if<MarkdownEditing::MarkdownSyntaxColors>(&parsed))
        controller.setSyntaxColors(*colors);
    else
        controller.setSyntaxColors(MarkdownEditing::MarkdownSyntaxColors::defaultColors());
    controller.setFocusDimColor(look.focusDim);
    // Resetting the width to 0 under vantry keeps a measurement from an earlier paper look from
    // being reported.
    if (m_appearance == Appearance::paper) applyPaperColumn();
    else m_lastPaperMeasureWidth = 0;

    setConfiguration(configuration());
    controller.selectionDidChange();
    if (m_appearance == Appearance::paper) m_lastPaperMeasureWidth = width();
    viewport()->update();
}

void VTDingusMarkdownEditor::applyLineHeightAndFont(const QFont& font, const QColor& text,
                                                    double lineHeight) {
    m_lineHeightMultiple = lineHeight;
    QTextDocument* doc = document();
    // The font and the text colour are the view's (font, palette); only the line height lives in
    // the blocks.
    doc->setDefaultFont(font);
    // Looks for the first block whose line height differs from the wanted one. If none does, the
    // document isn't edited, so reapplying a look adds nothing to the undo history. The small
    // tolerance absorbs floating-point error in the percentage.
    bool needed = false;
    for (QTextBlock block = doc->begin(); block.isValid() && !needed; block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        needed = format.lineHeightType() != QTextBlockFormat::ProportionalHeight ||
                 std::abs(format.lineHeight() - lineHeight * 100) > 0.01;
    }
    if (needed) {
        // The look is presentation: without an undo history it is recorded nowhere; with one it
        // joins the last step.
        const bool hasHistory = doc->availableUndoSteps() > 0;
        // Switching undo off makes Qt discard its history, so a document with undo steps takes the
        // other path: the format change joins the previous step, and one undo takes back both.
        if (!hasHistory) doc->setUndoRedoEnabled(false);
        QTextCursor all(doc);
        if (hasHistory) all.joinPreviousEditBlock();
        else all.beginEditBlock();
        all.select(QTextCursor::Document);
        QTextBlockFormat block;
        block.setLineHeight(lineHeight * 100, QTextBlockFormat::ProportionalHeight);
        // Merging sets just the line height and keeps the blocks' other properties, such as list
        // membership and alignment; setting the format outright would drop them.
        all.mergeBlockFormat(block);
        all.endEditBlock();
        if (!hasHistory) doc->setUndoRedoEnabled(true);
    }
    // Starts from the current format so that properties other than font and colour stay as they
    // are for the next typed text.
    QTextCharFormat typing = currentCharFormat();
    typing.setFont(font);
    typing.setForeground(text);
    // With a selection this would format the selected text (an edit).
    if (!textCursor().hasSelection()) setCurrentCharFormat(typing);
}

void VTDingusMarkdownEditor::setTextContainerInset(const QSizeF& inset) {
    QTextDocument* doc = document();
    QTextFrameFormat format = doc->rootFrame()->frameFormat();
    // Without this check each call would edit the root frame, causing a new layout and touching
    // the undo history even when the margins are already right.
    if (std::abs(format.leftMargin() - inset.width()) <= 0.01 &&
        std::abs(format.topMargin() - inset.height()) <= 0.01)
        return;
    format.setLeftMargin(inset.width());
    format.setRightMargin(inset.width());
    format.setTopMargin(inset.height());
    format.setBottomMargin(inset.height());
    const bool hasHistory = doc->availableUndoSteps() > 0;
    if (!hasHistory) doc->setUndoRedoEnabled(false);
    // The cursor serves only to bracket the change; the new margins are set on the frame itself.
    // As with the line height, the change joins the last undo step if there is one.
    QTextCursor cursor(doc);
    if (hasHistory) cursor.joinPreviousEditBlock();
    else cursor.beginEditBlock();
    doc->rootFrame()->setFrameFormat(format);
    cursor.endEditBlock();
    if (!hasHistory) doc->setUndoRedoEnabled(true);
}

// Returns whether the margins changed: false under vantry, for a width of 1 or less, or for a
// shift of at most 0.5. Growing from 1000 to 1001 keeps the inset at 160 and changes nothing; 1002
// gives 161 and is applied.
bool VTDingusMarkdownEditor::applyPaperColumn() {
    if (m_appearance != Appearance::paper) return false;
    const auto inset = paperColumnInset(width());
    if (!inset) return false;
    const QSizeF current = textContainerInset();
    if (std::abs(current.width() - inset->width()) <= 0.5 &&
        std::abs(current.height() - inset->height()) <= 0.5)
        return false;
    setTextContainerInset(*inset);
    markdownController().refreshTypewriterBaseInset();
    return true;
}

void VTDingusMarkdownEditor::resizeEvent(QResizeEvent* event) {
    MarkdownTextView::resizeEvent(event);
    // A view not yet laid out can be 1 wide or less; skipping it keeps the last usable
    // measurement. Otherwise the width is recorded even if the column didn't have to move.
    if (m_appearance == Appearance::paper && width() > 1) {
        applyPaperColumn();
        m_lastPaperMeasureWidth = width();
    }
}

// A pure lookup with no side effects, so event() and the key press handler can both ask it and get
// the same answer. Command must be down and Control up, and the key must yield exactly one
// character.
VTDingusMarkdownEditor::Shortcut VTDingusMarkdownEditor::shortcutFor(const QKeyEvent& event) {
    const MarkdownKeyEvent key = MarkdownKeyEvent::fromQKeyEvent(event);
    const quint32 flags = key.modifierFlags;
    if (!(flags & ModifierFlag::Command) || (flags & ModifierFlag::Control)) return Shortcut::none;
    // With Shift or Caps Lock the character can arrive as a capital, so it is lowered before the
    // comparison; Shift is read from the flags instead.
    const QString chars = key.charactersIgnoringModifiers.toLower();
    if (chars.size() != 1) return Shortcut::none;
    const bool shift = flags & ModifierFlag::Shift;
    const bool option = flags & ModifierFlag::Option;
    // With this combination ruled out, the cases below need to reject just the single modifier
    // they don't take. Command+G finds the next match, Command+Shift+G the previous one, and
    // Command+Option+G does nothing.
    if (shift && option) return Shortcut::none;
    switch (chars[0].unicode()) {
    case u'f': return shift ? Shortcut::none : Shortcut::showFind;
    case u'g': return option ? Shortcut::none : shift ? Shortcut::findPrevious : Shortcut::findNext;
    case u's': return option ? Shortcut::none : Shortcut::save;
    case u'p': return (shift || option) ? Shortcut::none : Shortcut::openInVantry;
    case u'u': return (shift || option) ? Shortcut::none : Shortcut::toggleOutput;
    // Loading needs Option; plain Command+O stays free for others.
    case u'o': return option ? Shortcut::load : Shortcut::none;
    default: return Shortcut::none;
    }
}

// Tells whether a receiver exists without calling it. Find actions need the delegate; the others
// need a top-level window that implements VTDingusBenchActions, so they are unavailable when the
// editor sits in some other window.
bool VTDingusMarkdownEditor::canSendShortcut(Shortcut shortcut) const {
    switch (shortcut) {
    case Shortcut::none: return false;
    case Shortcut::showFind:
    case Shortcut::findNext:
    case Shortcut::findPrevious: return m_findDelegate != nullptr;
    default: return dynamic_cast<VTDingusBenchActions*>(window()) != nullptr;
    }
}

// Returns the receiver's own answer. On false the key isn't treated as handled, and keyPressEvent
// passes it to the base view.
bool VTDingusMarkdownEditor::sendShortcut(Shortcut shortcut) {
    if (!canSendShortcut(shortcut)) return false;
    // May be null for the find actions, which don't use it; for the others canSendShortcut has
    // already found the window to be a bench.
    auto* bench = dynamic_cast<VTDingusBenchActions*>(window());
    switch (shortcut) {
    case Shortcut::showFind: return m_findDelegate->editorTextViewShowFindBar(this);
    case Shortcut::findNext: return m_findDelegate->editorTextViewFindNext(this);
    case Shortcut::findPrevious: return m_findDelegate->editorTextViewFindPrevious(this);
    case Shortcut::save: return bench->dingusSave(this);
    case Shortcut::openInVantry: return bench->dingusOpenInVantry(this);
    case Shortcut::toggleOutput: return bench->toggleOutputPane();
    case Shortcut::load: return bench->dingusLoad(this);
    case Shortcut::none: return false;
    }
    return false;
}

bool VTDingusMarkdownEditor::vt_handleEditorShortcut(const QKeyEvent& event) {
    return sendShortcut(shortcutFor(event));
}

bool VTDingusMarkdownEditor::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Claimed here, the key comes back as a key press before any window shortcut.
        if (canSendShortcut(shortcutFor(*key))) {
            key->accept();
            return true;
        }
    }
    return MarkdownTextView::event(event);
}

void VTDingusMarkdownEditor::keyPressEvent(QKeyEvent* event) {
    if (vt_handleEditorShortcut(*event)) {
        event->accept();
        return;
    }
    MarkdownTextView::keyPressEvent(event);
}

// For a single selection the guard is asked first, and a null answer falls back to the base view's
// data. The caller takes ownership of the returned object.
QMimeData* VTDingusMarkdownEditor::createMimeDataFromSelection() const {
    // Several cursors' selections are joined by the view, which asks copiedText() for them.
    if (m_textGuard && markdownController().multiCursorSelectedTexts().isEmpty())
        if (QMimeData* data = m_textGuard->mimeDataForSelection(textCursor())) return data;
    return MarkdownTextView::createMimeDataFromSelection();
}

// Turns the shown text back into its original characters when a guard is set; otherwise the text
// is returned unchanged.
QString VTDingusMarkdownEditor::copiedText(const QString& shown) const {
    return m_textGuard ? m_textGuard->originalText(shown) : shown;
}

void VTDingusMarkdownEditor::insertFromMimeData(const QMimeData* source) {
    // Owns the guard's replacement data until the base view has inserted it. It stays empty
    // without a guard, without a source or when the guard returns null, and then the source is
    // passed on as it came.
    std::unique_ptr<QMimeData> guarded;
    if (m_textGuard && source) guarded.reset(m_textGuard->mimeDataForPaste(*source, *document()));
    MarkdownTextView::insertFromMimeData(guarded ? guarded.get() : source);
}
