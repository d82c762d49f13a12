function vantryRewriteLooseDollarMath(root, escapeLoose) {
  if (!root) return;
  var skipTags = { SCRIPT: 1, STYLE: 1, TEXTAREA: 1, PRE: 1, CODE: 1, NOSCRIPT: 1, KBD: 1, SAMP: 1 };
  var loose = escapeLoose ? '\\$' : '$';
  function skipped(node) {
    for (var el = node.parentNode; el && el !== root.parentNode; el = el.parentNode) {
      if (el.nodeType !== 1) continue;
      if (skipTags[el.nodeName]) return true;
      if (el.classList && (el.classList.contains('katex') || el.classList.contains('mjx-container'))) return true;
      if (el === root) break;
    }
    return false;
  }
  function isSpace(c) { return c === ' ' || c === '\t' || c === '\n' || c === '\r'; }
  function rewrite(text) {
    if (text.indexOf('$') < 0) return text;
    var out = '';
    var i = 0;
    var n = text.length;
    while (i < n) {
      var c = text.charAt(i);
      if (c === '\\' && text.charAt(i + 1) === '$') { out += loose; i += 2; continue; }
      if (c !== '$') { out += c; i++; continue; }
      if (text.charAt(i + 1) === '$') {
        var close = text.indexOf('$$', i + 2);
        if (close >= 0) { out += text.substring(i, close + 2); i = close + 2; }
        else { out += loose + loose; i += 2; }
        continue;
      }
      if (i + 1 >= n || isSpace(text.charAt(i + 1))) { out += loose; i++; continue; }
      var j = i + 1;
      var end = -1;
      while (j < n) {
        var d = text.charAt(j);
        if (d === '\\' && text.charAt(j + 1) === '$') { j += 2; continue; }
        if (d === '$') {
          var next = text.charAt(j + 1);
          if (next === '$' || isSpace(text.charAt(j - 1)) || (next >= '0' && next <= '9')) break;
          end = j;
          break;
        }
        j++;
      }
      if (end < 0) { out += loose; i++; continue; }
      out += '\\(' + text.substring(i + 1, end) + '\\)';
      i = end + 1;
    }
    return out;
  }
  var nodes = [];
  var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, null);
  for (var node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!skipped(node)) nodes.push(node);
  }
  for (var k = 0; k < nodes.length; k++) {
    var before = nodes[k].nodeValue;
    var after = rewrite(before);
    if (after !== before) nodes[k].nodeValue = after;
  }
}
