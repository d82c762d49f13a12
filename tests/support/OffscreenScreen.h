#pragma once
// The offscreen platform's screen at a size a test chooses, for as long as the object lives: the
// platform starts with one 800 x 800 screen, which is no screen a user has.
#include <QRect>
#include <QString>

namespace testsupport {

class OffscreenScreen {
  public:
    OffscreenScreen(int width, int height);
    ~OffscreenScreen();
    OffscreenScreen(const OffscreenScreen&) = delete;
    OffscreenScreen& operator=(const OffscreenScreen&) = delete;
    // Empty when the screen has the size asked for, else why not.
    QString problem() const { return m_problem; }

  private:
    QRect m_previous;
    QString m_problem;
};

}  // namespace testsupport
