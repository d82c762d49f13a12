#pragma once
// The document window's title: what is previewed (file name or full path, the friendlier
// names of transient previews, notes and watched folders), with the text zoom as a
// percentage when it is not 100 %. The composition is plain functions; the document's
// refresh (VTDocumentWindowTitle, which MarkdownDocument::refreshWindowTitle reaches) feeds
// them and re-checks the title 0.2 s after the last refresh.
#include <QList>
#include <QString>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

namespace VTWindowTitle {

// What the title is made of, read from the document.
struct Inputs {
    QString basePath;               // path of the base URL ("" without one)
    QString textBundleWindowTitle;  // "" unless a TextBundle
    bool isBearNote = false;
    QString bearNoteTitle;
    QString noteTitle;              // "" unless a note-like document
    bool isFolder = false;
    QString watchFolderTitle;
    bool showFullPath = false;      // "showFullPathInWindowTitle"
};

// The title text of a path: the transient name, else the whole path or its last component.
QString pathForWindowTitle(const QString& path, bool showFullPath);
// The title without review progress; null when there is no base path.
QString titleWithoutReviewProgress(const Inputs& inputs);
// The multiplier as a whole percentage, halves rounded away from zero (1.25 -> 125).
int zoomPercent(double multiplier);
// "notes.md (125%)"; the base title alone at 100 %.
QString titleWithZoom(const QString& base, int percent);
// A title with a trailing " (NN%)" removed.
QString titleWithoutZoomSuffix(const QString& title);
// "notes.md — View 2" when more than one view of the file is open.
QString listTitle(const QString& title, quint64 viewOrdinal, quint64 viewCount);

// The delay of the title's re-check after a refresh.
constexpr int kRecheckDelayMs = 200;

}  // namespace VTWindowTitle

// The title of one document's window. A component of the document (made on first use); main
// thread unless noted.
class VTDocumentWindowTitle : public VTDocumentComponent {
  public:
    explicit VTDocumentWindowTitle(MarkdownDocument& document);
    ~VTDocumentWindowTitle() override;
    static VTDocumentWindowTitle& of(const MarkdownDocument& document);

    QString vt_currentWindowTitleStringWithoutReviewProgress() const;
    QString currentWindowTitleString() const;
    // The title for window lists: "notes.md — View 2" while several views are open.
    QString displayTitleForWindowOrList() const;
    // The views of this document's file that have a window, this one included.
    QList<MarkdownDocument*> openViewsOfFile() const;
    // "notes.md — View 2" while another view of the file has a window, else the title.
    QString titleWithViewNumber(const QString& title) const;
    // The other views' windows take their numbers again (a view opened or closed).
    void retitleOtherViewsOfFile();
    // Sets the title (the given one, else the current one) with the zoom percentage. Any
    // thread: the title is set on the main thread.
    void addZoomLevelToWindowTitle(const QString& baseTitle = QString());
    quint64 windowTitleGeneration() const;
    void refreshWindowTitle();
    // The title its window carries now: as a refresh makes it (numbered while other views of
    // the file are open, the zoom percentage), the display name for transient previews and
    // notes. For the tab bar of a group, which sets every member's title again.
    QString windowTitle() const;

  private:
    MarkdownDocument& m_document;
};
