#pragma once
// Faint marks for invisible characters over a text edit's text: an arrow for a tab, a return
// sign for a line break and a small dot for a space; carriage returns, no-break spaces and
// everything else get none. It lies over the edit's viewport (created with the edit, which owns
// it) and draws only while `showsInvisibles` is set; setting it does not repaint, the owner does.
// Main thread.
#include <QRectF>
#include <QWidget>
#include <vector>

class QTextEdit;

class VTInvisiblesLayoutManager : public QWidget {
    Q_OBJECT
  public:
    explicit VTInvisiblesLayoutManager(QTextEdit* edit);

    bool showsInvisibles() const { return m_showsInvisibles; }
    void setShowsInvisibles(bool shows) { m_showsInvisibles = shows; }

    enum class Kind { tab, lineFeed, space };
    // The marked characters of a text, in order.
    static std::vector<std::pair<qsizetype, Kind>> invisibleCharacters(const QString& text);

    struct Mark {
        Kind kind = Kind::space;
        qsizetype index = 0;  // in the edit's text
        QRectF box;           // the character's box, viewport coordinates
        QRectF drawn;         // where the mark went
    };
    // The marks of the last paint (none while the flag is off).
    const std::vector<Mark>& lastMarks() const { return m_lastMarks; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QTextEdit* m_edit;
    bool m_showsInvisibles = false;
    std::vector<Mark> m_lastMarks;
};
