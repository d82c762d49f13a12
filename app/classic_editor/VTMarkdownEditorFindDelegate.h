#pragma once
// What an editor view asks of its owner for its find shortcuts, and what the Dingus editor
// asks of its window's controller for the bench shortcuts. Every call answers whether the
// receiver takes that action at all; the defaults take none, so the key stays the view's.
class QTextEdit;

class VTMarkdownEditorFindDelegate {
  public:
    virtual ~VTMarkdownEditorFindDelegate() = default;
    virtual bool editorTextViewShowFindBar(QTextEdit* editor) { return (void)editor, false; }
    virtual bool editorTextViewFindNext(QTextEdit* editor) { return (void)editor, false; }
    virtual bool editorTextViewFindPrevious(QTextEdit* editor) { return (void)editor, false; }
    // Whether that search is available now; none when the delegate does not say.
    virtual bool editorTextViewCanPerformFindNext(QTextEdit* editor) { return (void)editor, false; }
    virtual bool editorTextViewCanPerformFindPrevious(QTextEdit* editor) { return (void)editor, false; }
};

class VTDingusBenchActions {
  public:
    virtual ~VTDingusBenchActions() = default;
    virtual bool dingusSave(QTextEdit* sender) = 0;
    virtual bool dingusOpenInVantry(QTextEdit* sender) = 0;
    virtual bool dingusLoad(QTextEdit* sender) = 0;
    virtual bool toggleOutputPane() = 0;
};
