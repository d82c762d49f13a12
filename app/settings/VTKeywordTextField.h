#pragma once
// The keyword lists of the Proofing settings: one word a line on ruled paper in Helvetica 15
// (fontconfig picks the nearest face), with a line down each side edge. Tab moves to the next
// control instead of typing. Main thread.
#include "app/classic_editor/KBLinedTextView.h"

class VTKeywordTextField : public KBLinedTextView {
    Q_OBJECT
  public:
    explicit VTKeywordTextField(QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void drawViewBackground(QPainter& painter, const QRectF& area) override;
};
