// The Dingus preview's page script. emojify() shows the emoji codes of the page (":zzz:") as
// characters in spans of class "g-emoji", from the table Vantry.githubEmoji. Text inside code,
// pre, script, style and textarea elements is left alone.
function emojify() {
  var table = (window.Vantry && window.Vantry.githubEmoji) || {};
  var root = document.getElementById('wrapper') || document.body;
  if (!root) return;
  var skip = { CODE: 1, PRE: 1, SCRIPT: 1, STYLE: 1, TEXTAREA: 1, KBD: 1 };
  var pattern = /:([a-z0-9_+\-]+):/g;
  var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
    acceptNode: function (node) {
      for (var p = node.parentNode; p && p !== root; p = p.parentNode) {
        if (skip[p.nodeName] || (p.classList && p.classList.contains('g-emoji'))) return NodeFilter.FILTER_REJECT;
      }
      pattern.lastIndex = 0;
      return pattern.test(node.nodeValue) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP;
    }
  });
  var nodes = [];
  while (walker.nextNode()) nodes.push(walker.currentNode);
  nodes.forEach(function (node) {
    var text = node.nodeValue;
    var fragment = document.createDocumentFragment();
    var last = 0;
    var changed = false;
    pattern.lastIndex = 0;
    var match;
    while ((match = pattern.exec(text)) !== null) {
      var glyph = table[match[1]];
      if (!glyph) continue;
      fragment.appendChild(document.createTextNode(text.slice(last, match.index)));
      var span = document.createElement('span');
      span.className = 'g-emoji';
      span.setAttribute('alias', match[1]);
      span.title = match[0];
      span.textContent = glyph;
      fragment.appendChild(span);
      last = match.index + match[0].length;
      changed = true;
    }
    if (!changed) return;
    fragment.appendChild(document.createTextNode(text.slice(last)));
    node.parentNode.replaceChild(fragment, node);
  });
}
// The script may come in once the page has been parsed (it runs in a script world of its own).
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', emojify);
else emojify();
