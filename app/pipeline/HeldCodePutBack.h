#pragma once
// While one exists on a thread, the code put-backs there (MarkdownDocument::
// replaceFencedCodeBlocks) prepare each held entry once per hold list and reuse it: a render
// puts its code back into the page, the body sent to a loaded page and the text. Nothing is
// kept once the scope ends.
class VTHeldCodePutBackScope {
  public:
    VTHeldCodePutBackScope();
    ~VTHeldCodePutBackScope();
    VTHeldCodePutBackScope(const VTHeldCodePutBackScope&) = delete;
    VTHeldCodePutBackScope& operator=(const VTHeldCodePutBackScope&) = delete;

  private:
    bool m_outermost;
};
