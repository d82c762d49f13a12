#pragma once
// The result line of a file test in the rules window: the tested file's name (its tooltip the
// full path) and a badge that counts the matching rules, with a dot (orange for none, green
// otherwise). RuleHighlightRowView draws the green bar of a matching row in the rule list.
#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>

class QPushButton;

class VTTessaryTestBadgeView : public QWidget {
    Q_OBJECT
  public:
    explicit VTTessaryTestBadgeView(QWidget* parent = nullptr);
    QString text() const { return m_text; }
    // Also the view's accessible name.
    void setText(const QString& text);
    std::optional<QColor> dotColor() const { return m_dot; }
    void setDotColor(std::optional<QColor> color);
    QFont textFont() const;
    // The text's width rounded up, + 16, + 12 with a dot; 19 high.
    QSize intrinsicContentSize() const;
    QSize sizeHint() const override { return intrinsicContentSize(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_text;
    std::optional<QColor> m_dot;
};

class VTTessaryTestResultView : public QWidget {
    Q_OBJECT
  public:
    // The label (a new one when none is given) becomes the name label.
    explicit VTTessaryTestResultView(QWidget* parent = nullptr, QLabel* nameLabel = nullptr);

    QLabel* nameLabel() const { return m_name; }
    VTTessaryTestBadgeView* badgeView() const { return m_badge; }

    static void applyClearButtonStyle(QPushButton* button);
    // "No rules matched", "1 rule matched", "%lu rules matched".
    static QString badgeTextForMatchCount(quint64 count);
    static QColor dotColorForMatchCount(quint64 count);

    void showFileName(const QString& fileName, const QString& path, quint64 matchCount);
    void reset();
    // Name at the left (at least 60 points when it needs them, cut in the middle), the badge
    // 8 points after it.
    void layoutContents();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QLabel* m_name = nullptr;
    VTTessaryTestBadgeView* m_badge = nullptr;
    QString m_fullName;
};

// Paints the matching rows' 7-point green bar at the row's left edge, below the cell.
class RuleHighlightRowView : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    static bool shouldHighlight(const QModelIndex& index);

    // The name being edited in place (if any) is committed and its editor closed.
    void commitOpenEditor();
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

  private:
    mutable QPointer<QWidget> m_editor;
};
