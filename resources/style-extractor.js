// The style stealer's page script: lets the user pick the element that holds the content,
// reads the computed styles of that element and of the first element of each kind inside it,
// collects the page's web fonts, and reports {styles, fonts} to the native side through
// window.styleStealer.styleExtracted (JSON text). Runs in the application's isolated script
// world, next to selection-shared.js.
(function () {
  if (window.__vtStyleExtractor) return;
  var TAGS = ['h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'p', 'blockquote', 'pre', 'code', 'ul', 'ol',
              'li', 'dl', 'dt', 'dd', 'table', 'th', 'td', 'thead', 'tbody', 'a', 'strong', 'em',
              'u', 's', 'ins', 'del', 'mark', 'small', 'sub', 'sup', 'abbr', 'hr', 'details',
              'summary'];
  var BODY = ['color', 'background-color', 'font-family', 'font-size', 'font-weight',
              'line-height', 'letter-spacing'];
  var PROPS = ['color', 'background-color', 'font-family', 'font-size', 'font-weight',
               'font-style', 'line-height', 'letter-spacing', 'text-transform', 'text-decoration-line',
               'margin-top', 'margin-bottom', 'padding-top', 'padding-right', 'padding-bottom',
               'padding-left', 'border-top-width', 'border-top-style', 'border-top-color',
               'border-bottom-width', 'border-bottom-style', 'border-bottom-color',
               'border-left-width', 'border-left-style', 'border-left-color', 'border-radius'];
  var selecting = false, disabled = false;

  function log(m) { try { if (window.styleStealer) window.styleStealer.log(String(m)); } catch (e) {} }

  function read(el, props) {
    var cs = getComputedStyle(el), out = {};
    props.forEach(function (p) {
      var v = cs.getPropertyValue(p);
      if (v && v !== 'normal' && v !== 'none' && v !== 'rgba(0, 0, 0, 0)' && v !== 'auto') out[p] = v;
    });
    return out;
  }

  function fonts() {
    var imports = [], faces = [];
    var sheets = document.styleSheets;
    for (var i = 0; i < sheets.length; i++) {
      var sheet = sheets[i];
      if (sheet.href && /fonts\.(googleapis|bunny)\.|typekit|fonts\.com/.test(sheet.href)) imports.push(sheet.href);
      var list;
      try { list = sheet.cssRules; } catch (e) { continue; }  // another origin's sheet
      if (!list) continue;
      for (var j = 0; j < list.length; j++) {
        var rule = list[j];
        if (rule.type === 5) faces.push({fullRule: rule.cssText});
        else if (rule.type === 3 && rule.href && /font/i.test(rule.href)) imports.push(rule.href);
      }
    }
    return {imports: imports, fontFaces: faces.slice(0, 50)};
  }

  function extractFrom(root) {
    var styles = {body: read(root, BODY)};
    TAGS.forEach(function (tag) {
      var el = root.querySelector(tag);
      if (!el) return;
      var s = read(el, PROPS);
      if (tag === 'a') {
        s[':hover'] = {'text-decoration-line': 'underline'};
      }
      if (Object.keys(s).length) styles[tag] = s;
    });
    var result = {styles: styles, fonts: fonts()};
    var text = JSON.stringify(result);
    if (window.styleStealer) window.styleStealer.styleExtracted(text);
    return text;
  }

  function onMove(e) {
    if (!selecting || window.__vtSelection.isOurs(e.target)) return;
    window.__vtSelection.highlight(e.target);
  }
  function onClick(e) {
    if (!selecting) return;
    if (e.ctrlKey || e.metaKey) return;  // navigation
    e.preventDefault();
    e.stopPropagation();
    if (window.__vtSelection.isOurs(e.target)) return;
    selecting = false;
    log('Picked ' + window.__vtSelection.describe(e.target));
    extractFrom(e.target);
  }
  function block(e) {
    if (!disabled) return;
    e.preventDefault();
    e.stopPropagation();
  }

  window.startContentSelection = function () {
    if (disabled) return;
    selecting = true;
    document.addEventListener('mousemove', onMove, true);
    document.addEventListener('click', onClick, true);
  };
  window.cleanupContentSelection = function () {
    selecting = false;
    document.removeEventListener('mousemove', onMove, true);
    document.removeEventListener('click', onClick, true);
    window.__vtSelection.clear();
    var bar = document.getElementById('vt-extractor-status');
    if (bar) bar.remove();
  };
  window.disableAllInteractions = function () {
    window.cleanupContentSelection();
    disabled = true;
    ['click', 'mousedown', 'mouseup', 'submit', 'keydown'].forEach(function (t) {
      document.addEventListener(t, block, true);
    });
  };
  window.__vtStyleExtractor = {extractFrom: extractFrom};
})();
