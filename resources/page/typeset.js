// page/typeset.js: Typesetting (Vantry.typeset): code highlighting (highlight.js) with line
// numbers, and mathematics (KaTeX or MathJax), of the nodes an update brings.
// May call: the core layer (core, groups, patching, main, tracking), no other feature.

  // ---- Typesetting: code highlighting (highlight.js) and mathematics (KaTeX or MathJax), run
  // with whichever of them the page head loaded. The page as loaded is done once its
  // configuration is in; after an in-place update only the wrapper's top-level nodes not seen
  // before (the replaced or changed ones) are done, so untouched blocks keep their nodes. ----
  Vantry.typeset = (function () {
    var T = {};
    // Blocks longer than this stay plain: highlighting them would stall a huge file's preview.
    var largestBlock = 100 * 1024;
    var forceNumbers = ['linenums', 'numberLines'];
    var skipNumbers = ['nolinenums', 'nohljsln', 'vtnohighlight'];
    var seen = typeof WeakSet === 'function' ? new WeakSet() : null;
    var mathJaxReady = false, mathJaxPending = false, loadDone = false;

    // Settings arrive as booleans or as text; the text "NO" (and "false", "0", "") is off.
    function yes(value) {
      if (typeof value === 'string') return value !== '' && !/^(no|false|0)$/i.test(value.trim());
      return !!value;
    }
    function hasClass(el, list) {
      if (!el || !el.classList) return false;
      for (var i = 0; i < list.length; i++) if (el.classList.contains(list[i])) return true;
      return false;
    }
    function wrapper() { return document.getElementById('wrapper') || document.body; }
    // The place to keep: the one the work began at, unless a jump (a restored position) came
    // since, whose place is kept instead.
    function keepScroll(x, y, since) {
      var jump = Vantry.position && Vantry.position.jumps ? Vantry.position.jumps() : null;
      if (jump && since !== undefined && jump.count !== since) { x = jump.x; y = jump.y; }
      if (window.scrollX !== x || window.scrollY !== y) window.scrollTo(x, y);
    }
    function jumpCount() {
      return Vantry.position && Vantry.position.jumps ? Vantry.position.jumps().count : 0;
    }
    // Math fonts arrive after the typesetting, and the layout they change moves the view again:
    // restore once more when they are in (the layout read first starts their loading).
    function keepScrollAfterFonts(x, y, since) {
      keepScroll(x, y, since);
      if (!document.fonts || !document.fonts.ready || !document.body) return Promise.resolve();
      void document.body.offsetHeight;
      return document.fonts.ready.then(function () { keepScroll(x, y, since); }, function () {});
    }
    function list(root, selector) {
      var found = [];
      if (!root || root.nodeType !== 1) return found;
      if (root.matches && root.matches(selector)) found.push(root);
      var inner = root.querySelectorAll(selector);
      for (var i = 0; i < inner.length; i++) found.push(inner[i]);
      return found;
    }

    // The block's language from a "language-" or "lang-" class, or a class that names a
    // language highlight.js knows (the processors write the fence's word as it stands).
    function languageOf(code) {
      var pre = code.parentElement;
      var names = (code.className + ' ' + (pre && pre.tagName === 'PRE' ? pre.className : '')).split(/\s+/);
      for (var i = 0; i < names.length; i++) {
        var m = /^lang(?:uage)?-(.+)$/.exec(names[i]);
        if (m) return m[1];
        if (names[i] && window.hljs.getLanguage(names[i])) return names[i];
      }
      return '';
    }
    function diagram(code) {
      return code.classList.contains('mermaid') || !!code.closest('.mermaid, .diagram-container');
    }

    var numberStyle =
      'table.hljs-ln{width:100%;max-width:100%;margin:0;padding:0;border:0;border-collapse:collapse;' +
      'border-spacing:0;border-radius:0;table-layout:auto;text-align:left;background:transparent}' +
      'table.hljs-ln thead,table.hljs-ln tbody,table.hljs-ln tr,table.hljs-ln td,' +
      'table.hljs-ln tr:nth-child(odd),table.hljs-ln tr:nth-child(even){background:transparent;border:0}' +
      'td.hljs-ln-numbers{user-select:none;-webkit-user-select:none;width:1%;white-space:nowrap;' +
      'text-align:right;color:#b0b0b0;border-right:1px solid #ddd;vertical-align:top;' +
      'padding:0 .75em 0 .5em}td.hljs-ln-numbers .hljs-ln-n{color:#b0b0b0}' +
      'td.hljs-ln-code{width:auto;text-align:left;padding-left:1em}';
    function addNumberStyle() { styleOnce('vt-hljs-ln-style', numberStyle); }

    // The block's content cut into lines, each a fragment whose open elements (the highlight
    // spans a line break falls inside) are carried over to the next line.
    function splitLines(code) {
      var lines = [document.createDocumentFragment()], open = [];
      function here() { return open.length ? open[open.length - 1] : lines[lines.length - 1]; }
      function breakLine() {
        var line = document.createDocumentFragment(), parent = line, copies = [];
        for (var i = 0; i < open.length; i++) {
          var copy = open[i].cloneNode(false);
          parent.appendChild(copy);
          parent = copy;
          copies.push(copy);
        }
        lines.push(line);
        open = copies;
      }
      (function walk(node) {
        for (var child = node.firstChild; child; child = child.nextSibling) {
          if (child.nodeType === 3) {
            var parts = child.data.split('\n');
            for (var k = 0; k < parts.length; k++) {
              if (k) breakLine();
              if (parts[k]) here().appendChild(document.createTextNode(parts[k]));
            }
          } else if (child.nodeType === 1) {
            var copy = child.cloneNode(false);
            here().appendChild(copy);
            open.push(copy);
            walk(child);
            open.pop();
          }
        }
      })(code);
      // The newline that ends the block's last line starts no line of its own.
      if (lines.length > 1 && lines[lines.length - 1].textContent === '') lines.pop();
      return lines;
    }
    function numberLines(code) {
      if (code.querySelector('table.hljs-ln')) return;
      var start = parseInt(code.getAttribute('data-ln-start-from'), 10);
      if (isNaN(start)) start = 1;
      var lines = splitLines(code);
      var table = document.createElement('table');
      table.className = 'hljs-ln';
      var body = document.createElement('tbody');
      for (var i = 0; i < lines.length; i++) {
        var n = String(start + i);
        var row = document.createElement('tr');
        var numberCell = document.createElement('td');
        numberCell.className = 'hljs-ln-line hljs-ln-numbers';
        numberCell.setAttribute('data-line-number', n);
        var number = document.createElement('div');
        number.className = 'hljs-ln-n';
        number.setAttribute('data-line-number', n);
        number.textContent = n;
        numberCell.appendChild(number);
        var codeCell = document.createElement('td');
        codeCell.className = 'hljs-ln-line hljs-ln-code';
        codeCell.setAttribute('data-line-number', n);
        codeCell.appendChild(lines[i]);
        row.appendChild(numberCell);
        row.appendChild(codeCell);
        body.appendChild(row);
      }
      table.appendChild(body);
      code.textContent = '';
      code.appendChild(table);
      addNumberStyle();
    }

    var tooLargeShown = false, configured = false;
    // Answers whether it highlighted a block.
    function highlightIn(root, config) {
      var highlighted = false;
      if (!window.hljs || config.syntaxHighlight === false) return highlighted;
      // Marks inside a block (critic, find) are dropped by highlighting, as text: no warning each.
      if (!configured) { configured = true; try { window.hljs.configure({ ignoreUnescapedHTML: true }); } catch (e) {} }
      var onlyLanguage = yes(config.syntaxHighlightOnlyLang);
      var numbersOn = yes(config.syntaxLineNumbers);
      var blocks = list(root, 'pre code');
      for (var i = 0; i < blocks.length; i++) {
        var code = blocks[i], pre = code.parentElement;
        if (code.classList.contains('hljs') || diagram(code)) continue;
        if (onlyLanguage && !languageOf(code)) continue;
        if (code.textContent.length > largestBlock) {
          if (!tooLargeShown && config.tips && config.tips.syntaxHighlightDisabledSize) {
            tooLargeShown = true;
            Vantry.message.tip(config.tips.syntaxHighlightDisabledSize);
          }
          continue;
        }
        try { window.hljs.highlightElement(code); } catch (e) { log(3, 'highlight: ' + e); continue; }
        highlighted = true;
        if (!code.classList.contains('hljs')) continue;  // a "nohighlight" block
        if (hasClass(code, skipNumbers) || hasClass(pre, skipNumbers)) continue;
        if (!(numbersOn || hasClass(code, forceNumbers) || hasClass(pre, forceNumbers))) continue;
        try { numberLines(code); } catch (e) { log(3, 'line numbers: ' + e); }
      }
      return highlighted;
    }

    var katexDelimiters = [
      { left: '$$', right: '$$', display: true },
      { left: '\\[', right: '\\]', display: true },
      { left: '\\(', right: '\\)', display: false }
    ];
    function katexIn(root) {
      if (root.nodeType !== 1) return;
      try {
        window.renderMathInElement(root, { delimiters: katexDelimiters, throwOnError: false });
      } catch (e) { log(3, 'KaTeX: ' + e); }
    }
    // MathJax runs in the page's own world (its loader adds script elements, which run there):
    // the page head's setup script (mathjax-setup.js) marks the root element while it loads
    // ("data-vt-mathjax") and typesets each element sent a "vt-mathjax-typeset" event, then
    // answers on it with "vt-mathjax-typeset-done". Events and the DOM are what both worlds share.
    function mathJaxState() { return document.documentElement.getAttribute('data-vt-mathjax'); }
    function typesetOne(el) {
      return new Promise(function (resolve) {
        if (!el.isConnected) { resolve(); return; }
        var over = false;
        var finish = function () {
          if (over) return;
          over = true;
          el.removeEventListener('vt-mathjax-typeset-done', finish);
          resolve();
        };
        el.addEventListener('vt-mathjax-typeset-done', finish);
        // A page whose MathJax never answers does not hold its updates for ever.
        setTimeout(finish, 30000);
        el.dispatchEvent(new CustomEvent('vt-mathjax-typeset', { bubbles: true }));
      });
    }
    function mathJaxIn(roots, x, y, since) {
      if (!mathJaxReady && mathJaxState() === 'ready') mathJaxReady = true;
      if (!mathJaxReady) {
        mathJaxPending = true;  // typeset the whole page once MathJax has started
        return Promise.resolve();
      }
      var elements = roots.filter(function (n) { return n.nodeType === 1; });
      if (!elements.length) return Promise.resolve();
      return Promise.all(elements.map(typesetOne)).then(function () { return keepScrollAfterFonts(x, y, since); },
        function (e) { log(3, 'MathJax: ' + e); });
    }
    // The formulas the render kept away from the processor come back as "$...$" and "$$...$$"
    // text. "$...$" becomes "\(...\)", which both engines read and prose never holds: an
    // opening "$" followed by a non-space, a closing one after a non-space and before no digit
    // ("$5 and $10" stays). "\$" is a dollar sign. Code, scripts and typeset maths are left alone.
    var skipTags = { SCRIPT: 1, STYLE: 1, TEXTAREA: 1, PRE: 1, CODE: 1, NOSCRIPT: 1, KBD: 1, SAMP: 1 };
    function isSpace(c) { return c === ' ' || c === '\t' || c === '\n' || c === '\r'; }
    function dollarsToDelimiters(text) {
      if (text.indexOf('$') < 0) return text;
      var out = '', i = 0, n = text.length;
      while (i < n) {
        var c = text.charAt(i);
        if (c === '\\' && text.charAt(i + 1) === '$') { out += '$'; i += 2; continue; }
        if (c !== '$') { out += c; i++; continue; }
        if (text.charAt(i + 1) === '$') {
          var close = text.indexOf('$$', i + 2);
          if (close >= 0) { out += text.substring(i, close + 2); i = close + 2; } else { out += '$$'; i += 2; }
          continue;
        }
        if (i + 1 >= n || isSpace(text.charAt(i + 1))) { out += '$'; i++; continue; }
        var j = i + 1, end = -1;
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
        if (end < 0) { out += '$'; i++; continue; }
        out += '\\(' + text.substring(i + 1, end) + '\\)';
        i = end + 1;
      }
      return out;
    }
    function skippedText(node, root) {
      for (var el = node.parentNode; el && el !== root.parentNode; el = el.parentNode) {
        if (el.nodeType !== 1) continue;
        if (skipTags[el.nodeName] || el.localName === 'mjx-container' ||
            (el.classList && el.classList.contains('katex'))) return true;
        if (el === root) break;
      }
      return false;
    }
    function rewriteDollars(root) {
      var nodes = [];
      if (root.nodeType === 3) nodes.push(root);
      else if (root.nodeType === 1 && !skipTags[root.nodeName]) {
        var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, null);
        for (var t = walker.nextNode(); t; t = walker.nextNode()) if (!skippedText(t, root)) nodes.push(t);
      }
      nodes.forEach(function (t) {
        var after = dollarsToDelimiters(t.nodeValue);
        if (after !== t.nodeValue) t.nodeValue = after;
      });
    }
    // The elements to typeset for these nodes: a formula that stands as the wrapper's own text
    // (display maths the render put back between blocks) is typeset through the wrapper.
    var mathText = /\$\$|\\\[|\\\(/;
    function mathRoots(roots) {
      var out = [];
      roots.forEach(function (n) {
        rewriteDollars(n);
        var el = n.nodeType === 1 ? n : (n.nodeType === 3 && mathText.test(n.nodeValue) ? n.parentNode : null);
        if (el && el.nodeType === 1 && out.indexOf(el) < 0) out.push(el);
      });
      return out;
    }
    // The promise settles when the typesetting is done; `typesetting` says whether any runs.
    function mathIn(roots, x, y) {
      var since = jumpCount();
      // The page head loads at most one of them, and only when the settings ask.
      if (typeof window.renderMathInElement === 'function') {
        mathRoots(roots).forEach(katexIn);
        return { typesetting: true, promise: keepScrollAfterFonts(x, y, since) };
      }
      if (mathJaxState()) return { typesetting: true, promise: mathJaxIn(mathRoots(roots), x, y, since) };
      return { typesetting: false, promise: Promise.resolve() };
    }
    document.addEventListener('vt-mathjax-ready', function () {
      if (mathJaxState() === 'ready') T.mathJaxReady();
    });

    // Typesets the given nodes (all of the wrapper's not yet seen when none are given) and
    // keeps the scroll position; the answer settles when asynchronous typesetting is done.
    // `origin` is the scroll position from before the caller changed the page, when it has one:
    // reading it again here would force a layout of the whole page in the middle of an update.
    T.refresh = function (nodes, origin) {
      var root = wrapper();
      if (!root) return Promise.resolve();
      var roots = nodes ? Array.prototype.slice.call(nodes) :
        topNodes(root).filter(function (n) { return !seen || !seen.has(n); });
      roots.forEach(function (n) { if (seen) seen.add(n); });
      if (!roots.length) return Promise.resolve();
      var config = Vantry.config || {};
      var x = origin ? origin.x : window.scrollX, y = origin ? origin.y : window.scrollY;
      var changed = false;
      roots.forEach(function (n) { if (highlightIn(n, config)) changed = true; });
      var math = mathIn(roots, x, y);
      if (changed || math.typesetting) keepScroll(x, y);
      return math.promise;
    };
    T.all = function () {
      var root = wrapper();
      if (seen && root) topNodes(root).forEach(function (n) { seen.delete(n); });
      return T.refresh();
    };
    // Called once MathJax has started (its setup script's event).
    T.mathJaxReady = function () {
      mathJaxReady = true;
      if (mathJaxPending && loadDone) {
        mathJaxPending = false;
        var root = wrapper();
        if (root) mathJaxIn(mathRoots(topNodes(root)), window.scrollX, window.scrollY, jumpCount());
      }
    };
    T.loaded = function () { return loadDone; };

    function start() {
      Vantry.config.update(function (config) {
        // The page head's MathJax configuration found the extra options unreadable.
        if (document.documentElement.hasAttribute('data-vt-mathjax-config-error') &&
            config.tips && config.tips.mathJaxConfigError)
          Vantry.message.tip(config.tips.mathJaxConfigError);
        // A page with no code block and no formula engine has nothing to typeset: the walk
        // over every top-level node of a large page (a third of a second for 4 MB) is skipped.
        var root = wrapper();
        if (root && (root.querySelector('pre code') || typeof window.renderMathInElement === 'function' ||
                     mathJaxState()))
          T.all();
        loadDone = true;
        if (mathJaxReady && mathJaxPending) T.mathJaxReady();
      });
    }
    onLoad(start);
    return T;
  })();

