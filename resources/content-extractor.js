// The content extractor's element picker. Runs in the application's isolated script world (the
// page's own scripts cannot see it or window.contentExtractor). While picking is on, the element
// under the pointer is outlined; a real click (not a script's) without Ctrl or Cmd picks it and
// sends its HTML to window.contentExtractor.contentSelected. Ctrl- or Cmd-clicks go to the page,
// so links can be followed.
(function () {
  if (window.__vtContentExtractorInstalled) return 'installed';
  window.__vtContentExtractorInstalled = true;

  var picking = false;
  var current = null;
  var sel = window.__vtSelection || null;

  function log(message) {
    try {
      if (window.contentExtractor && window.contentExtractor.log) window.contentExtractor.log(String(message));
    } catch (e) {}
  }

  function isOurs(el) {
    if (sel && sel.isOurs) return sel.isOurs(el);
    while (el) {
      if (el.id && String(el.id).indexOf('vt-') === 0) return true;
      el = el.parentElement;
    }
    return false;
  }

  var fallbackBox = null;
  function highlight(el) {
    if (sel && sel.highlight) { sel.highlight(el); return; }
    if (!fallbackBox || !fallbackBox.isConnected) {
      fallbackBox = document.createElement('div');
      fallbackBox.id = 'vt-extractor-box';
      fallbackBox.style.cssText = 'position:fixed;pointer-events:none;z-index:2147483646;' +
        'border:2px solid #2f80ed;background:rgba(47,128,237,0.12);display:none;';
      document.documentElement.appendChild(fallbackBox);
    }
    if (!el) { fallbackBox.style.display = 'none'; return; }
    var r = el.getBoundingClientRect();
    fallbackBox.style.left = r.left + 'px'; fallbackBox.style.top = r.top + 'px';
    fallbackBox.style.width = r.width + 'px'; fallbackBox.style.height = r.height + 'px';
    fallbackBox.style.display = 'block';
  }

  function onMove(ev) {
    if (!picking) return;
    var el = ev.target;
    if (!el || !el.tagName || isOurs(el)) return;
    current = el;
    highlight(el);
  }

  function onClick(ev) {
    if (!picking || !ev.isTrusted) return;
    if (ev.ctrlKey || ev.metaKey) return;  // navigation stays the page's
    var el = ev.target;
    if (!el || !el.tagName || isOurs(el)) return;
    ev.preventDefault();
    ev.stopPropagation();
    picking = false;
    highlight(null);
    var cls = el.getAttribute('class');
    var selection = {
      html: el.outerHTML || '',
      tagName: String(el.tagName || ''),
      className: typeof cls === 'string' ? cls : '',
      id: typeof el.id === 'string' ? el.id : ''
    };
    try {
      window.contentExtractor.contentSelected(selection);
    } catch (e) {
      log('contentSelected failed: ' + e);
    }
  }

  function swallow(ev) {
    if (picking && ev.isTrusted && !(ev.ctrlKey || ev.metaKey) && !isOurs(ev.target)) {
      ev.preventDefault();
      ev.stopPropagation();
    }
  }

  document.addEventListener('mousemove', onMove, true);
  document.addEventListener('click', onClick, true);
  document.addEventListener('mousedown', swallow, true);
  document.addEventListener('mouseup', swallow, true);

  window.enableContentSelection = function () {
    picking = true;
    log('content selection enabled');
  };
  window.disableContentSelection = function () {
    picking = false;
    current = null;
    highlight(null);
  };
  return 'ready';
})();
