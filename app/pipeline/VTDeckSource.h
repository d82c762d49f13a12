#pragma once
// A Markdown document read as a slide deck: the deck-wide settings (from the metadata and a
// header of "key: value" lines), the slides between "---" separators with their notes and
// directives, and the one Markdown text the processor gets, each slide behind a numbered
// marker comment. After processing, the markers cut the HTML back into one section per slide.
//
// Values only: a source is built once (on the render's worker thread) and read afterwards
// (on the main thread); nothing here touches shared state.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

#include "app/processing/Metadata.h"

// One slide. A null string is "none".
struct VTDeckSlide {
    QString body;            // its Markdown, directive lines out, pause and fit markers in
    qint64 startLine = 0;    // 1-based, first non-blank line
    qint64 endLine = 0;      // 1-based, last non-blank line
    QStringList notes;       // one per note paragraph
    QString buildLists;      // "true", "false", "all", "notFirst"
    QString transition;      // one of the transition names
    bool alt = false;
    QString background;      // "#rrggbb"
    QString textColor;       // "#rrggbb"
    QString accent;          // "#rrggbb"
};

class VTDeckSource {
  public:
    // ---- Fields (a null string is "none") ----
    QString deckValue() const { return m_deckValue; }
    void setDeckValue(const QString& v) { m_deckValue = v; }
    QString buildLists() const { return m_buildLists; }
    void setBuildLists(const QString& v) { m_buildLists = v; }
    QString transition() const { return m_transition; }
    void setTransition(const QString& v) { m_transition = v; }
    QString ratio() const { return m_ratio; }
    void setRatio(const QString& v) { m_ratio = v; }
    QString theme() const { return m_theme; }
    void setTheme(const QString& v) { m_theme = v; }
    QString appearance() const { return m_appearance; }
    void setAppearance(const QString& v) { m_appearance = v; }
    bool appearanceIsExplicit() const { return m_appearanceIsExplicit; }
    void setAppearanceIsExplicit(bool v) { m_appearanceIsExplicit = v; }
    QList<VTDeckSlide> slides() const { return m_slides; }
    void setSlides(const QList<VTDeckSlide>& v) { m_slides = v; }
    QString processorInput() const { return m_processorInput; }
    void setProcessorInput(const QString& v) { m_processorInput = v; }

    // ---- Value lists, in menu-tag order ----
    static const QStringList& themeIDs();
    static const QStringList& appearanceValues();
    static const QStringList& transitions();

    // The trimmed, lower-cased value when it is in its list; a null string otherwise.
    static QString canonicalThemeID(const QString& value);
    static QString canonicalAppearance(const QString& value);
    static QString canonicalTransition(const QString& value);
    // "#abc" and "#aabbcc" in any case as "#aabbcc"; a null string otherwise.
    static QString canonicalHexColor(const QString& value);
    // The first of pick, file value and setting that is valid; "standard" / "auto" otherwise.
    static QString resolvedThemeWithPick(const QString& pick, const QString& fileValue,
                                         const QString& settingsValue);
    static QString resolvedAppearanceWithPick(const QString& pick, const QString& fileValue,
                                              const QString& settingsValue);

    // The deck of a text. Metadata: a map whose string values under deck keys apply (any
    // other value is ignored). Never fails; there is always at least one slide.
    static std::shared_ptr<VTDeckSource> sourceFromMarkdown(const QString& text,
                                                            const QVariant& metadata = QVariant());
    static std::shared_ptr<VTDeckSource> sourceFromMarkdown(
        const QString& text, const std::optional<MultiMarkdown::MetadataDictionary>& metadata);

    // ---- Slide sections ----
    // The processor's HTML of processorInput() cut into one section per slide; nothing when
    // the markers do not match the slides.
    std::optional<QString> htmlByWrappingProcessorHTML(const QString& html) const;
    // One slide's (body fragment, page): the fragment, when there is one.
    static std::optional<QString> previewBodyFragmentFromProcessorResults(
        const std::optional<QString>& fragment);
    // The page with what lies between its wrapper's opening tag and end comment replaced.
    static std::optional<QString> htmlByReplacingWrapperContentsOfDocument(const QString& document,
                                                                           const QString& sections);
    // The per-slide path: each slide rendered alone, as (fragment or none, page or none).
    struct SlideResult {
        std::optional<QString> fragment;
        std::optional<QString> page;
    };
    static std::optional<QString> previewHTMLFromSlideProcessorResults(
        const QList<SlideResult>& results, const QList<qint64>& startLines,
        const QString& fallbackDocument);
    // The section of one slide.
    static QString sectionHTML(qint64 index, qint64 startLine, const QString& content);

    // Applies one deck setting (key compared in lower case); false when it is no deck key.
    bool applySetting(const QString& key, const QString& rawValue);
    static bool isDeckSettingKey(const QString& lowerKey);

  private:
    QString m_deckValue;
    QString m_buildLists;
    QString m_transition;
    QString m_ratio;
    QString m_theme;
    QString m_appearance;
    bool m_appearanceIsExplicit = false;
    QList<VTDeckSlide> m_slides;
    QString m_processorInput;
};
