#pragma once
// The small views of the statistics: the status-bar label text (WordCountTransform) and the
// drawer strip (VTDrawerView).
#include <QColor>
#include <QImage>
#include <QString>
#include <QVariant>
#include <QWidget>

// The status-bar label: "1,234 words", "1 word", "12 chars"; "..." before the first count;
// nothing for 0. Words or characters by the setting "statusBarShowsCharacterCount".
class WordCountTransform {
  public:
    // `value`: the count as a number, or its text as shown (grouping separators of the
    // user's locale dropped before reading it); none before the first count.
    QString transformedValue(const QVariant& value) const;
    // The shown text with the count carried beside it.
    QString transformedValue(const QString& text, qint64 number) const;
    static bool allowsReverseTransformation() { return false; }
};

// The strip at the bottom of the document window that shows one statistics line.
class VTDrawerView : public QWidget {
    Q_OBJECT
  public:
    explicit VTDrawerView(QWidget* parent = nullptr);

    QString customText() const { return m_customText; }
    void setCustomText(const QString& text);
    QColor darkColor() const { return m_darkColor; }
    QColor lightColor() const { return m_lightColor; }
    QColor borderColor() const { return m_borderColor; }
    QImage bgImage() const { return m_bgImage; }
    void setBgImage(const QImage& image) { m_bgImage = image; }
    // Whether the view's palette is a dark one (window colour lightness below the middle).
    bool isDarkAppearance() const;
    void updateColorsForAppearance();
    QString description() const;

  protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_customText;
    QColor m_darkColor, m_lightColor;
    QColor m_borderColor;
    QImage m_bgImage;
};
