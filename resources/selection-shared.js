// Shared helpers of the element pickers (style stealer, content extractor): an outline that
// follows the element under the pointer, and a short description of an element. Runs in the
// application's isolated script world; it touches the page's DOM only.
(function () {
  if (window.__vtSelection) return;
  var box = null;
  function ensureBox() {
    if (box && box.isConnected) return box;
    box = document.createElement('div');
    box.id = 'vt-selection-box';
    box.style.cssText = 'position:fixed;pointer-events:none;z-index:2147483646;' +
      'border:2px solid #2f80ed;background:rgba(47,128,237,0.12);border-radius:2px;display:none;';
    document.documentElement.appendChild(box);
    return box;
  }
  function describe(el) {
    if (!el || !el.tagName) return '';
    var text = el.tagName.toLowerCase();
    var cls = el.getAttribute && el.getAttribute('class');
    if (typeof cls === 'string' && cls.trim()) text += '.' + cls.trim().split(/\s+/).join('.');
    return text;
  }
  function highlight(el) {
    var b = ensureBox();
    if (!el || !el.getBoundingClientRect) { b.style.display = 'none'; return; }
    var r = el.getBoundingClientRect();
    b.style.left = r.left + 'px'; b.style.top = r.top + 'px';
    b.style.width = r.width + 'px'; b.style.height = r.height + 'px';
    b.style.display = 'block';
  }
  function clear() {
    if (box && box.parentNode) box.parentNode.removeChild(box);
    box = null;
  }
  // Elements of our own interface are never picked.
  function isOurs(el) {
    for (var n = el; n; n = n.parentNode)
      if (n.id === 'vt-selection-box' || n.id === 'vt-extractor-status') return true;
    return false;
  }
  window.__vtSelection = {describe: describe, highlight: highlight, clear: clear, isOurs: isOurs};
})();
