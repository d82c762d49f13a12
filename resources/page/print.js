// page/print.js: The print page and paginated PDF (Vantry.print): the print page's parts and
// styles, its pictures and addresses, wide tables fitted, and the page packed into PDF pages.
// May call: the core layer (core, groups, patching, main, tracking), no other feature.

  // ---- Print page and paginated PDF ----
  (function () {
    var P = Vantry.print;
    // The print page's parts as the native side assembles them.
    // The head as another page or a file takes it: without this view's policy and address
    // notes, which name this view's own address and the document's folder (a view that loads
    // the copy sets a policy of its own).
    function withoutViewNotes(root) {
      root.querySelectorAll('meta[http-equiv], meta[name^="vantry-"]').forEach(function (m) {
        var equiv = String(m.getAttribute('http-equiv') || '').toLowerCase();
        if (m.hasAttribute('http-equiv') && equiv !== 'content-security-policy' &&
          equiv !== 'x-dns-prefetch-control') return;
        if (m.parentNode) m.parentNode.removeChild(m);
      });
      return root;
    }
    Vantry.document.withoutViewNotes = withoutViewNotes;
    // This view's own addresses made the page's own paths, so a copy loaded in another view
    // reaches the same files under that view's address (and its policy).
    function withOwnPaths(root) {
      root.querySelectorAll('[src], [href]').forEach(function (el) {
        ['src', 'href'].forEach(function (name) {
          var value = el.getAttribute(name);
          if (!value || !/^vantry-page:\/\/[^\/]*\//i.test(value)) return;
          el.setAttribute(name, value.replace(/^vantry-page:\/\/[^\/]*/i, ''));
        });
      });
      root.querySelectorAll('style').forEach(function (style) {
        var text = style.textContent;
        if (/vantry-page:\/\//i.test(text)) style.textContent = text.replace(/vantry-page:\/\/[^\/'")\s]*\//gi, '/');
      });
      return root;
    }
    // A style element's copy with the rules its sheet holds now: a script (MathJax) adds its
    // rules through the CSSOM, which the element's text never shows.
    function styleWithRules(original, copy) {
      var sheet = original.sheet, rules;
      try { rules = sheet && sheet.cssRules; } catch (e) { return copy; }
      if (!rules) return copy;
      var text = [];
      for (var i = 0; i < rules.length; i++) text.push(rules[i].cssText);
      copy.textContent = text.join('\n');
      // A MathJax in the page that gets the copy finds its own sheet by that id and would
      // write over the rules of glyphs it did not typeset itself.
      if (/^MJX-/.test(copy.id || '')) copy.removeAttribute('id');
      return copy;
    }
    // The rules MathJax gave the page's typeset maths (its glyphs, through the CSSOM), as text.
    Vantry.document.mathJaxRules = function () {
      var out = [];
      document.querySelectorAll('style[id^="MJX-"]').forEach(function (style) {
        try {
          var rules = style.sheet.cssRules;
          for (var i = 0; i < rules.length; i++) out.push(rules[i].cssText);
        } catch (e) {}
      });
      return out.join('\n');
    };
    Vantry.document.getHead = function () {
      if (!document.head) return '<head></head>';
      var head = document.head.cloneNode(true);
      var originals = document.head.querySelectorAll('style'), copies = head.querySelectorAll('style');
      for (var i = 0; i < originals.length && i < copies.length; i++) styleWithRules(originals[i], copies[i]);
      // Stylesheets the page's parser put into the body (the syntax colours among them) style
      // the copy too.
      if (document.body) {
        document.body.querySelectorAll('link[rel~="stylesheet"], style').forEach(function (el) {
          if (el.closest('#wrapper')) return;
          var copy = el.cloneNode(true);
          head.appendChild(el.tagName === 'STYLE' ? styleWithRules(el, copy) : copy);
        });
      }
      return withOwnPaths(withoutViewNotes(head)).outerHTML;
    };
    // The content as it should print: the wrapper's HTML with the export-only state applied
    // (callouts open, page controls left out).
    Vantry.document.getHTMLForPDFExport = function () {
      finishFarWork(true);
      var wrapper = document.getElementById('wrapper');
      if (!wrapper) return document.body ? document.body.innerHTML : '';
      var copy = wrapper.cloneNode(true);
      unwrapGroupsIn(copy);
      copy.querySelectorAll('#vt-tip, #vtdbuttons, #criticnav, .vt-progress, script[data-vt-page-only], ' +
        'button.diagram-zoom-btn')
        .forEach(function (el) { if (el.parentNode) el.parentNode.removeChild(el); });
      return withOwnPaths(copy).innerHTML;
    };
    Vantry.toc = Vantry.toc || {};
    // A table of contents of the page's headings, as a nested list of links.
    Vantry.toc.fetchHTML = function () {
      var heads = document.querySelectorAll('#wrapper h1[id], #wrapper h2[id], #wrapper h3[id], ' +
        '#wrapper h4[id], #wrapper h5[id], #wrapper h6[id]');
      if (!heads.length) return '';
      var html = '<div id="generated-toc-clone"><ul>', depth = 1, first = true;
      var base = Number(heads[0].tagName.charAt(1));
      for (var i = 0; i < heads.length; i++) {
        var level = Math.max(1, Number(heads[i].tagName.charAt(1)) - base + 1);
        if (!first) {
          if (level > depth) { while (depth < level) { html += '<ul>'; depth++; } }
          else { html += '</li>'; while (depth > level) { html += '</ul></li>'; depth--; } }
        }
        first = false;
        var a = document.createElement('a');
        a.setAttribute('href', '#' + heads[i].id);
        a.textContent = (heads[i].textContent || '').trim();
        html += '<li>' + a.outerHTML;
      }
      html += '</li>';
      while (depth > 1) { html += '</ul></li>'; depth--; }
      return html + '</ul></div>';
    };
    Vantry.callouts = Vantry.callouts || {};
    Vantry.callouts.expandAll = function () {
      var n = 0;
      document.querySelectorAll('[data-callout-fold]').forEach(function (el) {
        el.classList.remove('is-collapsed');
        if (el.getAttribute('data-callout-fold') === '-') el.setAttribute('data-callout-fold', '+');
        var content = el.querySelector('.callout-content');
        if (content) content.style.display = '';
        n++;
      });
      return n;
    };

    P.info = P.info || {};
    P.linkPositions = [];
    // `quiet`: an export lays the page out for print without asking the app to print it.
    // What a printed or exported page shows: every word of the document, none of the window's
    // own overlays. Closed disclosure blocks print open (put back closed when printing ends),
    // long code lines wrap and a word wider than the sheet breaks instead of running off it, a
    // heading stays with what follows.
    var printWholeCSS =
      'body.vtprinting :is(#vt-status-note,#vt-banner,#vt-find-bar,#vt-tip,#vt-help-hud,#vt-toc-filter,' +
      '#vt-selection-count,#vt-header-link,#vt-footnote-popover,#vt-deck-controls,#vt-teleprompter-controls,' +
      '.diagram-zoom-btn){display:none!important}' +
      '@media print{:is(#vt-status-note,#vt-banner,#vt-find-bar,#vt-tip,#vt-help-hud,#vt-toc-filter,' +
      '.diagram-zoom-btn)' +
      '{display:none!important}}' +
      'body.vtprinting #wrapper pre,body.vtprinting #wrapper pre code{white-space:pre-wrap!important;' +
      'overflow-wrap:anywhere!important;word-break:break-word!important}' +
      'body.vtprinting #wrapper{overflow-wrap:break-word!important}' +
      'body.vtprinting #wrapper :is(h1,h2,h3,h4,h5,h6){break-after:avoid;page-break-after:avoid}';
    P.openedDetails = [];
    P.closeOpenedDetails = function () {
      var opened = P.openedDetails;
      P.openedDetails = [];
      opened.forEach(function (d) { d.removeAttribute('open'); });
      return opened.length;
    };
    P.preparePrintOperation = function (on, critic, quiet) {
      if (!document.body) return false;
      styleOnce('vt-print-whole-css', printWholeCSS);
      document.body.classList.toggle('vtprinting', !!on);
      P.restoreHeld();
      P.closeOpenedDetails();
      if (on) {
        document.querySelectorAll('details:not([open])').forEach(function (d) {
          d.setAttribute('open', '');
          P.openedDetails.push(d);
        });
      }
      if (on && (critic === 'original' || critic === 'edited')) {
        var selector = critic === 'original' ? 'ins.crit, ins, span.criticcomment' :
          'del.crit, del, span.criticcomment';
        document.querySelectorAll(selector).forEach(function (el) {
          if (!el.parentNode || el.closest('.diff-marker')) return;
          var mark = document.createComment('vt-held');
          el.parentNode.replaceChild(mark, el);
          P.held.push([mark, el]);
        });
      }
      if (!quiet) cocoa('printPrepared');
      return true;
    };
    P.resetPagination = function () { P.clearPdfPackedPages(); P.linkPositions = []; return true; };
    // Continuous PDF: the page laid out as one sheet `width` CSS pixels wide (a base font size in
    // points when given); answers the content's height there in CSS pixels.
    function continuousStyle() {
      var style = document.getElementById('vt-continuous-pdf');
      if (!style) {
        style = document.createElement('style');
        style.id = 'vt-continuous-pdf';
        (document.head || document.documentElement).appendChild(style);
      }
      return style;
    }
    P.prepareForContinuousPDFOperation = function (width, fontSize) {
      if (!document.body) return 0;
      var w = Math.max(1, Math.floor(Number(width) || 800));
      // A margin of half an inch on each side, so no line starts at the sheet's edge.
      var css = 'html,body{width:' + w + 'px !important;min-width:0 !important;height:auto !important;' +
        'overflow:visible !important}body{box-sizing:border-box;padding-left:48px !important;' +
        'padding-right:48px !important}#wrapper{box-sizing:border-box;max-width:' + Math.max(1, w - 96) + 'px}';
      if (fontSize) css += 'body{font-size:' + Number(fontSize) + 'pt !important}';
      continuousStyle().textContent = css;
      continuousStyle().setAttribute('data-base', css);
      document.body.classList.add('vtcontinuouspdf');
      return Math.ceil(document.documentElement.scrollHeight || 0);
    };
    // The sheet's size for printing, so no page rule of the style can split it.
    P.setContinuousPDFPageSize = function (width, height) {
      var style = continuousStyle();
      style.textContent = (style.getAttribute('data-base') || '') + '@page{size:' + Math.max(1, width) + 'px ' +
        Math.max(1, height) + 'px;margin:0}';
      return 'page-size-set';
    };
    P.clearChromeForContinuousPDF = function () {
      var wrapper = document.getElementById('wrapper');
      if (wrapper) {
        wrapper.classList.remove('sidebar', 'sidebar-visible');
        wrapper.style.marginRight = '';
      }
      if (document.body) document.body.classList.remove('vtshowcomments');
      var sidebar = document.getElementById('sidebar');
      if (sidebar) {
        sidebar.classList.remove('visible');
        sidebar.style.display = 'none';
      }
      return 'chrome-cleared';
    };
    P.measureContinuousPDFHeight = function () {
      function h(el) { return el ? Math.ceil(el.scrollHeight || 0) : 0; }
      return String(Math.max(h(document.getElementById('wrapper')), h(document.body || document.documentElement),
        h(document.documentElement)));
    };
    P.endContinuousPDFOperation = function () {
      var style = document.getElementById('vt-continuous-pdf');
      if (style) style.parentNode.removeChild(style);
      if (document.body) {
        document.body.classList.remove('vtcontinuouspdf');
        document.body.classList.remove('vtprinting');
      }
      P.restoreHeld();
      P.closeOpenedDetails();
      return true;
    };
    P.refreshHeaderFooterFontPreferences = function () { return true; };
    P.init = function () { P.info = P.info || {}; return true; };
    // Header and footer variables: %page (with the offset), %total, %title, %filename,
    // %basename, %path, %date, %time; "%%" is a percent sign.
    P.processVariables = function (text) {
      var info = P.info || {};
      var page = (Number(info.currentPage) || 1) + (Number(info.offset) || 0);
      var now = new Date();
      var values = {
        page: String(page), total: String(Number(info.pageCount) || Number(info.lockedPageCount) || 1),
        pages: String(Number(info.pageCount) || Number(info.lockedPageCount) || 1),
        title: String(info.title || ''), filename: String(info.filename || ''),
        basename: String(info.basename || ''), path: String(info.path || ''),
        date: now.toLocaleDateString(), time: now.toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' })
      };
      return String(text == null ? '' : text).replace(/%(%|[a-z]+)/gi, function (all, name) {
        if (name === '%') return '%';
        var key = name.toLowerCase();
        return Object.prototype.hasOwnProperty.call(values, key) ? values[key] : all;
      });
    };

    function progress(kind, a, b) {
      try {
        document.dispatchEvent(new CustomEvent('vantrypdfprogress',
          { detail: JSON.stringify([String(kind), Number(a) || 0, Number(b) || 0]) }));
      } catch (e) {}
    }
    P.abortPaginateJob = function () { P._paginateJob = null; P._imagePaginationActive = false; return true; };

    // Media rules as print shows them: 'print' keeps the print rules and drops the screen
    // ones, 'screen' the other way round; the hidden view then lays out as the PDF prints.
    function rewriteMedia(text, keep) {
      var drop = keep === 'print' ? 'screen' : 'print';
      return String(text).split(',').map(function (q) {
        var t = q.trim();
        if (new RegExp('(^|\\s)' + drop + '(\\s|$)', 'i').test(t)) return 'not all';
        return t.replace(new RegExp('(^|\\s)' + keep + '(?=\\s|$)', 'i'), '$1all');
      }).join(', ');
    }
    P.applyPdfMedia = function (keep) {
      var changed = 0;
      function walk(rules) {
        if (!rules) return;
        for (var i = 0; i < rules.length; i++) {
          var r = rules[i];
          if (typeof CSSMediaRule !== 'undefined' && r instanceof CSSMediaRule) {
            var next = rewriteMedia(r.media.mediaText, keep);
            if (next !== r.media.mediaText) { r.media.mediaText = next; changed++; }
          }
          if (r.cssRules) walk(r.cssRules);
        }
      }
      for (var s = 0; s < document.styleSheets.length; s++) {
        var sheet = document.styleSheets[s];
        try {
          if (sheet.media && sheet.media.mediaText) {
            var text = rewriteMedia(sheet.media.mediaText, keep);
            if (text !== sheet.media.mediaText) { sheet.media.mediaText = text; changed++; }
          }
          walk(sheet.cssRules);
        } catch (e) {}
      }
      return changed;
    };
    P.pendingImageCount = function () {
      var n = 0;
      document.querySelectorAll('img').forEach(function (img) {
        if (!img.complete) n++;
      });
      return n;
    };
    // ---- Pictures an export may not carry ----
    // The addresses of every picture the page shows from a file, each once: <img> (and its
    // <picture>), image buttons, video posters, SVG references (<image>, <use>, <feImage> ...)
    // and CSS url() in any computed rule (pseudo-elements too). The native side judges them by
    // the export rule and hands back those that stay out (withholdPictures).
    var PICTURE_PROPS = ['background-image', 'list-style-image', 'border-image-source', 'mask-image',
      '-webkit-mask-image', 'content', 'shape-outside'];
    function fileAddress(value, base) {
      if (!value) return '';
      var url;
      try { url = new URL(String(value), base || document.baseURI); } catch (e) { return ''; }
      var scheme = url.protocol.replace(':', '').toLowerCase();
      if (scheme === 'data' || scheme === 'blob' || scheme === 'http' || scheme === 'https' ||
          scheme === 'about' || scheme === 'javascript') return '';
      url.hash = '';
      return url.href;
    }
    function cssAddresses(text) {
      var out = [], re = /url\(\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|([^)\s]*))\s*\)/g, m;
      while ((m = re.exec(String(text || '')))) {
        var raw = m[1] != null ? m[1] : m[2] != null ? m[2] : m[3];
        var a = fileAddress(String(raw).replace(/\\(.)/g, '$1'));
        if (a) out.push(a);
      }
      return out;
    }
    function svgHref(el) {
      return el.getAttribute('href') || el.getAttributeNS('http://www.w3.org/1999/xlink', 'href') || '';
    }
    function pageUsesCSSPictures() {
      if (document.querySelector('[style*="url("]')) return true;
      for (var s = 0; s < document.styleSheets.length; s++) {
        try {
          var rules = document.styleSheets[s].cssRules;
          for (var i = 0; i < rules.length; i++) if (rules[i].cssText.indexOf('url(') >= 0) return true;
        } catch (e) { return true; }  // a sheet that cannot be read may hold any rule
      }
      return false;
    }
    function eachPictureUse(visit) {
      document.querySelectorAll('img, input[type="image" i]').forEach(function (el) {
        var a = fileAddress(el.currentSrc || el.getAttribute('src'));
        if (a) visit(a, { kind: 'element', el: el.closest('picture') || el });
      });
      document.querySelectorAll('video[poster]').forEach(function (el) {
        var a = fileAddress(el.getAttribute('poster'));
        if (a) visit(a, { kind: 'attribute', el: el, name: 'poster' });
      });
      document.querySelectorAll('svg [href], svg [*|href]').forEach(function (el) {
        var v = svgHref(el);
        if (!v || v.charAt(0) === '#') return;
        var a = fileAddress(v, el.baseURI);
        if (a) visit(a, { kind: 'svg', el: el });
      });
      if (!pageUsesCSSPictures()) return;
      var all = document.body ? document.body.getElementsByTagName('*') : [];
      for (var i = 0; i < all.length; i++) {
        var el = all[i];
        [null, '::before', '::after', '::marker'].forEach(function (pseudo) {
          var cs = getComputedStyle(el, pseudo);
          PICTURE_PROPS.forEach(function (prop) {
            var v = cs.getPropertyValue(prop);
            if (!v || v.indexOf('url(') < 0) return;
            cssAddresses(v).forEach(function (a) { visit(a, { kind: 'css', el: el, pseudo: pseudo, prop: prop }); });
          });
        });
      }
    }
    P.localPictureAddresses = function () {
      var seen = {}, list = [];
      eachPictureUse(function (a) { if (!seen[a]) { seen[a] = true; list.push(a); } });
      return JSON.stringify(list);
    };
    var withheld = [];
    // Each use of a refused address goes: a picture becomes its description, an SVG reference
    // and a CSS picture are dropped. Answers how many uses went; restoreWithheldPictures puts
    // them back (the continuous PDF prints the preview itself).
    P.withholdPictures = function (json) {
      var refused = {};
      try { JSON.parse(String(json || '[]')).forEach(function (a) { refused[a] = true; }); } catch (e) { return 0; }
      var uses = [];
      eachPictureUse(function (a, use) { if (refused[a]) uses.push(use); });
      var pseudoStyle = document.getElementById('vt-withheld-pictures');
      uses.forEach(function (use) {
        var el = use.el;
        if (use.kind === 'element') {
          if (!el.parentNode) return;
          var img = el.tagName === 'PICTURE' ? el.querySelector('img') : el;
          var text = (img && (img.getAttribute('alt') || img.getAttribute('title'))) || '';
          var span = document.createElement('span');
          span.className = 'vt-withheld-picture';
          span.textContent = text;
          el.parentNode.replaceChild(span, el);
          withheld.push(function () { if (span.parentNode) span.parentNode.replaceChild(el, span); });
        } else if (use.kind === 'attribute') {
          var old = el.getAttribute(use.name);
          el.removeAttribute(use.name);
          withheld.push(function () { el.setAttribute(use.name, old); });
        } else if (use.kind === 'svg') {
          var plain = el.getAttribute('href'), xlink = el.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
          el.removeAttribute('href');
          el.removeAttributeNS('http://www.w3.org/1999/xlink', 'href');
          withheld.push(function () {
            if (plain != null) el.setAttribute('href', plain);
            if (xlink != null) el.setAttributeNS('http://www.w3.org/1999/xlink', 'xlink:href', xlink);
          });
        } else if (!use.pseudo) {
          var value = el.style.getPropertyValue(use.prop), priority = el.style.getPropertyPriority(use.prop);
          el.style.setProperty(use.prop, 'none', 'important');
          withheld.push(function () {
            if (value) el.style.setProperty(use.prop, value, priority);
            else el.style.removeProperty(use.prop);
          });
        } else {
          if (!pseudoStyle) {
            pseudoStyle = document.createElement('style');
            pseudoStyle.id = 'vt-withheld-pictures';
            pseudoStyle.textContent = PICTURE_PROPS.map(function (prop) {
              return ['before', 'after', 'marker'].map(function (p) {
                return '[data-vt-withheld-' + p + ']::' + p + '{' + prop + ':none !important}';
              }).join('');
            }).join('');
            (document.head || document.documentElement).appendChild(pseudoStyle);
            withheld.push(function () { if (pseudoStyle.parentNode) pseudoStyle.parentNode.removeChild(pseudoStyle); });
          }
          var attr = 'data-vt-withheld-' + use.pseudo.replace('::', '');
          if (!el.hasAttribute(attr)) {
            el.setAttribute(attr, '');
            withheld.push(function () { el.removeAttribute(attr); });
          }
        }
      });
      return uses.length;
    };
    P.restoreWithheldPictures = function () {
      var n = withheld.length;
      while (withheld.length) withheld.pop()();
      return n;
    };

    var PAGE_CLASS = 'vt-pdf-packed-page';
    P.clearPdfPackedPages = function () {
      var box = document.getElementById('vt-pdf-packed-pages');
      if (!box) return 0;
      var parent = box.parentNode;
      // Notes put at the foot of their page go back to the notes block.
      box.querySelectorAll('.vt-pdf-page-notes').forEach(function (notes) {
        notes.querySelectorAll('li').forEach(function (li) {
          if (li.__vtPlaced) li.__vtPlaced.from.appendChild(li);
          li.__vtPlaced = null;
        });
        notes.parentNode.removeChild(notes);
      });
      box.querySelectorAll('.' + PAGE_CLASS).forEach(function (page) {
        while (page.firstChild) parent.insertBefore(page.firstChild, box);
      });
      parent.removeChild(box);
      var style = document.getElementById('vt-pdf-pack-style');
      if (style) style.parentNode.removeChild(style);
      var wrapper = document.getElementById('wrapper');
      // The nodes are not all the ones the last update left (packing splits some): the next
      // update's patch is refused by the wrapper's watch and the whole content goes.
      if (wrapper === parent) settleGroups(wrapper);
      return 1;
    };
    P.collectPdfOutlineHeadings = function () { return P._outline || []; };

    function splittable(node) {
      return node.nodeType === 1 && node.firstChild &&
        /^(DIV|SECTION|ARTICLE|MAIN|ASIDE|HEADER|FOOTER|NAV|BLOCKQUOTE|UL|OL|DL|DD|DETAILS|FIGURE|TABLE|TBODY|PRE|CODE|FORM|P)$/.test(node.tagName);
    }
    // A table wider than `width` CSS pixels is made to fit: smaller type first (down to half),
    // then wrapped cells in columns of the page's width. Answers a function that undoes it.
    function fitWideTables(root, width) {
      var undo = [];
      if (!root || !(width > 0)) return function () {};
      function set(el, prop, value) {
        var old = el.style.getPropertyValue(prop), priority = el.style.getPropertyPriority(prop);
        el.style.setProperty(prop, value, 'important');
        undo.push(function () {
          if (old) el.style.setProperty(prop, old, priority);
          else el.style.removeProperty(prop);
        });
      }
      root.querySelectorAll('table').forEach(function (table) {
        if (table.parentElement && table.parentElement.closest('table')) return;
        var wide = table.scrollWidth;
        if (!(wide > width + 1)) return;
        var size = parseFloat(getComputedStyle(table).fontSize) || 16;
        set(table, 'font-size', Math.max(size / 2, size * width / wide).toFixed(2) + 'px');
        table.querySelectorAll('th, td').forEach(function (cell) {
          set(cell, 'overflow-wrap', 'anywhere');
          set(cell, 'word-break', 'break-word');
          set(cell, 'white-space', 'normal');
        });
        if (table.scrollWidth > width + 1) {
          set(table, 'table-layout', 'fixed');
          set(table, 'width', width + 'px');
          set(table, 'max-width', width + 'px');
        }
        // A scrolling box the style puts round it would cut what is past its edge.
        var box = table.parentElement;
        if (box && box !== root && getComputedStyle(box).overflowX !== 'visible') set(box, 'overflow', 'visible');
      });
      return function () { while (undo.length) undo.pop()(); };
    }
    P.fitWideTables = function (width) {
      var wrapper = document.getElementById('wrapper') || document.body;
      var undo = fitWideTables(wrapper, Number(width) || (wrapper && wrapper.clientWidth) || 0);
      var previous = P._unfitTables;
      P._unfitTables = function () { undo(); if (previous) previous(); };
      return true;
    };
    P.unfitWideTables = function () {
      var undo = P._unfitTables;
      P._unfitTables = null;
      if (undo) undo();
      return true;
    };
    function fragmentOf(href) {
      if (!href) return '';
      var hash = href.indexOf('#');
      if (hash < 0 || hash === href.length - 1) return '';
      var scheme = /^([a-z][a-z0-9+.-]*):/i.exec(href);
      if (scheme && !/^(file|vantry-page)$/i.test(scheme[1])) return '';
      try { return decodeURIComponent(href.slice(hash + 1)); } catch (e) { return href.slice(hash + 1); }
    }

    // Lays the content out in whole page boxes of `stride` CSS pixels, one printed page each
    // (break-after: page; no box is empty). The layout runs as a job, one step per call, so
    // the native side can report each page and stop between steps: begin, then steps that
    // answer "continue:<page>" while laying out, "finalize:<step>:0" while collecting the
    // link boxes, anchors and headings of the boxes, and "done:<pages>" at the end.
    var FINISH_STEPS = 15, LINK_STEPS = 7;
    function packedBox() { return document.getElementById('vt-pdf-packed-pages'); }
    function packedPages() {
      var box = packedBox();
      return box ? Array.prototype.slice.call(box.querySelectorAll('.' + PAGE_CLASS)) : [];
    }
    function boxHeight(page, fallback) {
      var h = parseFloat(page && page.style.height);
      return h > 0 ? h : fallback;
    }
    function linksOfPage(p, stride, targets) {
      var top = p.getBoundingClientRect(), list = [];
      p.querySelectorAll('a[href]').forEach(function (a) {
        var href = a.getAttribute('href') || '';
        var frag = fragmentOf(href);
        if (frag) targets[frag] = true;
        var rects = a.getClientRects();
        for (var r = 0; r < rects.length; r++) {
          var b = rects[r];
          if (b.width <= 0 || b.height <= 0) continue;
          var y = b.top - top.top;
          if (y >= stride || y + b.height <= 0) continue;
          list.push({ href: href, x: b.left - top.left, y: y, width: b.width, height: b.height,
                      isInternal: !!frag || href.charAt(0) === '#', target: frag,
                      isTOC: !!a.closest('#generated-toc-clone, #generated-toc') });
        }
      });
      return list;
    }
    function anchorsOfPage(p, i, stride, targets, headings) {
      var top = p.getBoundingClientRect(), list = [];
      p.querySelectorAll('[id]').forEach(function (el) {
        var id = el.id;
        var heading = /^H[1-6]$/.test(el.tagName);
        if (!(id.indexOf('pdf-anchor-') === 0 || heading || targets[id])) return;
        var b = el.getBoundingClientRect();
        var y = Math.max(0, b.top - top.top);
        if (y >= stride) return;
        list.push({ id: id, x: Math.max(0, b.left - top.left), y: y, width: b.width, height: b.height });
        if (heading && !el.closest('#generated-toc-clone, #generated-toc')) {
          headings.push({ id: id, level: Number(el.tagName.charAt(1)),
                          title: (el.textContent || '').replace(/\s+/g, ' ').trim(),
                          pageIndex: i, x: Math.max(0, b.left - top.left), y: y });
        }
      });
      return list;
    }
    // Destinations: anchors ("pdf-anchor-" ids), headings and every id a link points at.
    function storeResult(pages, stride, clipped, links, anchors, headings) {
      P.linkPositions = links;
      P._outline = headings;
      P.info.pageCount = pages.length;
      P.info.packDiag = { pages: pages.length, clipped: clipped, stride: stride };
      P._packResult = JSON.stringify({ pages: pages.length, stride: stride, clipped: clipped,
                                       anchors: anchors, links: links, headings: headings });
      P._packDirty = false;
    }
    function collectAll(stride, clipped) {
      var pages = packedPages(), targets = {}, links = [], anchors = [], headings = [];
      pages.forEach(function (p) { links.push(linksOfPage(p, stride, targets)); });
      pages.forEach(function (p, i) { anchors.push(anchorsOfPage(p, i, stride, targets, headings)); });
      storeResult(pages, stride, clipped, links, anchors, headings);
    }

    function PackJob(stride) {
      var job = this;
      job.stride = stride;
      job.layoutPageCount = 0;
      job.currentPage = 0;
      job.clipped = 0;
      job.finishStep = 0;
      job.done = false;
      P.clearPdfPackedPages();
      P._packResult = null;
      P._packDirty = false;
      var wrapper = document.getElementById('wrapper');
      if (!wrapper) {
        wrapper = document.createElement('div');
        wrapper.id = 'wrapper';
        while (document.body.firstChild) wrapper.appendChild(document.body.firstChild);
        document.body.appendChild(wrapper);
      }
      var style = document.createElement('style');
      style.id = 'vt-pdf-pack-style';
      style.textContent = 'html,body{margin:0!important;padding:0!important;height:auto!important;' +
        'min-height:0!important;overflow:visible!important}' +
        '#wrapper{margin-top:0!important;margin-bottom:0!important;padding-top:0!important;' +
        'padding-bottom:0!important;min-height:0!important;height:auto!important;float:none!important}' +
        '#vt-pdf-packed-pages{display:block;margin:0;padding:0;border:0}' +
        '.' + PAGE_CLASS + '{display:flow-root;box-sizing:border-box;margin:0;padding:0;border:0;' +
        'overflow:visible;position:relative;break-inside:avoid;page-break-inside:avoid}' +
        // Printing may wrap a line more than the layout did: the box keeps a line's room below
        // it on the sheet, so that line prints instead of being cut. Only a box holding what
        // is taller than a page is cut at its edge.
        '.' + PAGE_CLASS + '.vt-pdf-clipped{overflow:hidden}' +
        '.' + PAGE_CLASS + '.vt-pdf-break{break-after:page;page-break-after:always}' +
        '.vt-pdf-page-notes{position:absolute;left:0;right:0;bottom:0;margin:0;padding:.3em 0 0;' +
        'border-top:1px solid #999;font-size:.85em}.vt-pdf-page-notes>ol{margin:0}';
      document.head.appendChild(style);

      // The flow: the wrapper's content, then what follows it in the body (a table of
      // contents); other visible parts of the body would print pages of their own.
      ungroup(wrapper);
      fitWideTables(wrapper, wrapper.clientWidth);
      var flow = Array.prototype.slice.call(wrapper.childNodes);
      var sibling = wrapper.nextSibling;
      while (sibling) {
        var next = sibling.nextSibling;
        if (sibling.nodeType === 1 && !/^(SCRIPT|STYLE|LINK|TEMPLATE)$/.test(sibling.tagName)) flow.push(sibling);
        else if (sibling.nodeType === 3 && sibling.textContent.trim()) flow.push(sibling);
        sibling = next;
      }
      Array.prototype.forEach.call(document.body.children, function (el) {
        if (el !== wrapper && flow.indexOf(el) < 0 && !/^(SCRIPT|STYLE|LINK|TEMPLATE)$/.test(el.tagName))
          el.style.setProperty('display', 'none', 'important');
      });
      job.estimate = Math.max(1, Math.ceil((document.documentElement.scrollHeight || stride) / stride));
      // Footnotes at the foot of the page that refers to them, when asked: each note leaves the
      // notes block for a list at the bottom of the first box holding its reference.
      var notes = null, notesBlock = null;
      if (Vantry.config && Vantry.config.footnotesAtPageBottom) {
        flow.forEach(function (n) {
          if (n.nodeType === 1 && n.classList.contains('footnotes') && n.querySelector('li[id]')) notesBlock = n;
        });
        if (notesBlock) {
          notes = {};
          Array.prototype.forEach.call(notesBlock.querySelectorAll('li[id]'), function (li, i) {
            li.value = i + 1;
            notes[li.id] = li;
          });
        }
      }
      flow.forEach(function (n) { if (n.parentNode) n.parentNode.removeChild(n); });
      job.flow = flow;
      job.index = 0;

      var container = document.createElement('div');
      container.id = 'vt-pdf-packed-pages';
      container.className = 'vt-pdf-packed-pages';
      container.setAttribute('data-vt-pdf-pack', '1');
      wrapper.appendChild(container);
      var pages = [], page = null, cur = null, chain = [], placed = 0;
      job.pages = pages;
      function newPage() {
        if (page) page.classList.add('vt-pdf-break');
        page = document.createElement('div');
        page.className = PAGE_CLASS;
        page.setAttribute('data-vt-pdf-page', String(pages.length));
        container.appendChild(page);
        pages.push(page);
        cur = page;
        placed = 0;
        chain.forEach(function (original) {
          var c = original.cloneNode(false);
          c.removeAttribute('id');
          if (c.tagName === 'OL' && original.__vtStart) c.setAttribute('start', String(original.__vtStart));
          cur.appendChild(c);
          // A table split over pages repeats its header row at the top of each.
          var head = c.tagName === 'TABLE' ? original.__vtHead : null;
          if (head && head.parentNode && chain.indexOf(head) < 0) {
            var copy = head.cloneNode(true);
            copy.querySelectorAll('[id]').forEach(function (el) { el.removeAttribute('id'); });
            c.appendChild(copy);
          }
          cur = c;
        });
        job.layoutPageCount = pages.length;
        job.currentPage = pages.length;
        if (job.onPage) job.onPage(pages.length);
      }
      function notesHeight() {
        var box = page.__vtNotes;
        return box && box.style.display !== 'none' ? box.getBoundingClientRect().height : 0;
      }
      function fits() { return page.getBoundingClientRect().height + notesHeight() <= stride + 0.5; }
      // The notes `node` refers to, put at the bottom of the box (undone with dropNotes).
      function addNotes(node) {
        if (!notes || node.nodeType !== 1) return [];
        var refs = Array.prototype.slice.call(node.querySelectorAll('a[href^="#"]'));
        if (node.matches('a[href^="#"]')) refs.unshift(node);
        var added = [];
        refs.forEach(function (a) {
          var id = a.getAttribute('href').slice(1);
          try { id = decodeURIComponent(id); } catch (e) {}
          var li = notes[id];
          if (!li || li.__vtPlaced) return;
          if (!page.__vtNotes) {
            page.__vtNotes = document.createElement('div');
            page.__vtNotes.className = 'vt-pdf-page-notes footnotes';
            page.__vtNotes.appendChild(document.createElement('ol'));
            page.insertBefore(page.__vtNotes, page.firstChild);
          }
          li.__vtPlaced = { from: li.parentNode, before: li.nextSibling };
          page.__vtNotes.firstChild.appendChild(li);
          page.__vtNotes.style.display = '';
          added.push(li);
        });
        return added;
      }
      function dropNotes(added) {
        added.reverse().forEach(function (li) {
          var box = li.parentNode && li.parentNode.parentNode, at = li.__vtPlaced;
          at.from.insertBefore(li, at.before && at.before.parentNode === at.from ? at.before : null);
          li.__vtPlaced = null;
          if (box && box.firstChild && !box.firstChild.children.length) box.style.display = 'none';
        });
      }
      function meaningful(node) {
        return node.nodeType === 1 || (node.nodeType === 3 && node.textContent.trim() !== '');
      }
      function countItem(node) {
        if (node.nodeType === 1 && node.tagName === 'LI' && chain.length) {
          var list = chain[chain.length - 1];
          if (list.tagName === 'OL') list.__vtStart = (list.__vtStart || Number(list.getAttribute('start')) || 1) + 1;
        }
      }
      function breaksBefore(node) {
        if (node.nodeType !== 1) return false;
        var cs = getComputedStyle(node);
        return /^(page|always|left|right|recto|verso)$/.test(cs.breakBefore) || cs.pageBreakBefore === 'always';
      }
      function breaksAfter(node) {
        if (node.nodeType !== 1) return false;
        var cs = getComputedStyle(node);
        return /^(page|always|left|right|recto|verso)$/.test(cs.breakAfter) || cs.pageBreakAfter === 'always' ||
          node.classList.contains('page-break') || node.classList.contains('pagebreak');
      }
      // The heading that ends the page box, taken out of it, when something else stays there.
      function trailingHeading() {
        var last = page.lastChild;
        while (last && !meaningful(last)) last = last.previousSibling;
        if (!last || last.nodeType !== 1 || !/^H[1-6]$/.test(last.tagName)) return null;
        var before = last.previousSibling;
        while (before && (!meaningful(before) || before === page.__vtNotes)) before = before.previousSibling;
        if (!before) return null;
        page.removeChild(last);
        return last;
      }
      var breakPending = false;
      function place(node) {
        if (node.nodeType !== 1) { placeNode(node); return; }
        if (node === notesBlock && !node.querySelector('li')) return;  // every note went to its page
        // Computed styles need the node in the page.
        cur.appendChild(node);
        var before = breaksBefore(node), after = breaksAfter(node);
        cur.removeChild(node);
        if ((breakPending || before) && placed > 0) newPage();
        breakPending = false;
        placeNode(node);
        if (after) breakPending = true;
      }
      // Inside code, a highlighted span goes over a page's foot between its lines.
      function inlineInCode(node) {
        return node.nodeType === 1 && node.firstChild && !!(cur.closest && cur.closest('pre'));
      }
      // A run of text that can go over a page's foot: between lines in code, between words
      // elsewhere.
      function divisibleText(node) {
        if (node.nodeType !== 3) return false;
        return cur.closest && cur.closest('pre') ? node.textContent.indexOf('\n') >= 0 : /\S\s+\S/.test(node.textContent);
      }
      function placeNode(node) {
        cur.appendChild(node);
        if (!meaningful(node)) return;
        var added = addNotes(node);
        if (fits()) { placed++; countItem(node); return; }
        // Taller than a whole page, a block is divided from here on rather than after the
        // space left on this page; so is what does not fit inside a block already divided.
        var tall = node.nodeType === 1 && node.getBoundingClientRect().height > stride;
        cur.removeChild(node);
        dropNotes(added);
        var divisible = splittable(node) || inlineInCode(node) || divisibleText(node);
        var dividesHere = divisible && (tall || cur !== page);
        if (placed > 0 && !dividesHere) {
          // A heading never ends a page: it goes over with the text it heads.
          var heading = cur === page ? trailingHeading() : null;
          newPage();
          if (heading) { cur.appendChild(heading); placed++; }
          cur.appendChild(node);
          added = addNotes(node);
          if (fits()) { placed++; countItem(node); return; }
          cur.removeChild(node);
          dropNotes(added);
        }
        if (splittable(node) || inlineInCode(node)) {
          if (node.tagName === 'TABLE') node.__vtHead = node.tHead;
          var shell = node.cloneNode(false);
          cur.appendChild(shell);
          chain.push(node);
          cur = shell;
          Array.prototype.slice.call(node.childNodes).forEach(place);
          chain.pop();
          cur = cur.parentNode;
          return;
        }
        if (node.nodeType === 3 && node.textContent.indexOf('\n') >= 0 && cur.closest && cur.closest('pre')) {
          var lines = node.textContent.split(/(?<=\n)/);
          if (lines.length > 1) { lines.forEach(function (l) { place(document.createTextNode(l)); }); return; }
        }
        if (divisibleText(node) && cur.closest('pre')) {
          // One line of code that does not fit goes whole to the next page.
          if (placed > 0) {
            newPage();
            place(node);
            return;
          }
        } else if (divisibleText(node)) {
          // As many words as fit stay here; the rest goes on after the page's foot.
          var words = node.textContent.split(/(?<=\s)(?=\S)/), probe = document.createTextNode('');
          var lo = 0, hi = words.length - 1;
          cur.appendChild(probe);
          while (lo < hi) {
            var mid = (lo + hi + 1) >> 1;
            probe.textContent = words.slice(0, mid).join('');
            if (fits()) lo = mid; else hi = mid - 1;
          }
          cur.removeChild(probe);
          if (lo > 0) {
            cur.appendChild(document.createTextNode(words.slice(0, lo).join('')));
            placed++;
            newPage();
            place(document.createTextNode(words.slice(lo).join('')));
            return;
          }
          if (placed > 0) {
            newPage();
            place(node);
            return;
          }
        }
        if (node.nodeType === 1 && node.tagName === 'IMG') {
          node.style.setProperty('max-height', Math.floor(stride - 4) + 'px', 'important');
          node.style.setProperty('width', 'auto', 'important');
        }
        cur.appendChild(node);  // taller than a page: clipped to its box
        addNotes(node);
        page.classList.add('vt-pdf-clipped');
        placed++;
        job.clipped++;
      }
      newPage();
      job.place = place;
    }
    // Places flow nodes until a new page has begun (or a bounded number of nodes went in).
    PackJob.prototype.layoutStep = function () {
      var begun = this.pages.length, count = 0;
      while (this.index < this.flow.length && this.pages.length === begun && count < 200) {
        this.place(this.flow[this.index++]);
        count++;
      }
      return this.index >= this.flow.length;
    };
    // Boxes left empty (a page break with nothing after it) are dropped.
    PackJob.prototype.tidy = function () {
      var pages = this.pages, container = packedBox();
      while (pages.length > 1 && !pages[pages.length - 1].textContent.trim() &&
             !pages[pages.length - 1].querySelector('img,svg,table,canvas,video,hr')) {
        container.removeChild(pages.pop());
      }
      pages[pages.length - 1].classList.remove('vt-pdf-break');
      var stride = this.stride;
      pages.forEach(function (p, i) {
        p.setAttribute('data-vt-pdf-page', String(i));
        p.style.height = stride + 'px';
      });
      this.layoutPageCount = pages.length;
      this.targets = {};
      this.links = [];
      this.anchors = [];
      this.headings = [];
    };
    // Finishing step k of FINISH_STEPS: 1 tidies the boxes; the link boxes of the pages are
    // collected in the next LINK_STEPS steps and their anchors and headings in the rest.
    PackJob.prototype.finishing = function (k) {
      var n = this.pages.length;
      if (k === 1) { this.tidy(); return; }
      var anchorSteps = FINISH_STEPS - 1 - LINK_STEPS;
      var linkStep = k - 2, anchorStep = k - 2 - LINK_STEPS, i, from, to;
      if (linkStep < LINK_STEPS) {
        from = Math.floor(linkStep * n / LINK_STEPS);
        to = Math.floor((linkStep + 1) * n / LINK_STEPS);
        for (i = from; i < to; i++) this.links.push(linksOfPage(this.pages[i], this.stride, this.targets));
      } else {
        from = Math.floor(anchorStep * n / anchorSteps);
        to = Math.floor((anchorStep + 1) * n / anchorSteps);
        for (i = from; i < to; i++)
          this.anchors.push(anchorsOfPage(this.pages[i], i, this.stride, this.targets, this.headings));
      }
    };
    PackJob.prototype.step = function () {
      if (this.done) return 'done:' + this.pages.length;
      if (this.index < this.flow.length || this.finishStep === 0 && !this.laidOut) {
        this.laidOut = this.layoutStep();
        this.currentPage = this.pages.length;
        if (!this.laidOut) return 'continue:' + this.pages.length;
      }
      if (this.finishStep < FINISH_STEPS) {
        this.finishStep++;
        this.finishing(this.finishStep);
        return 'finalize:' + this.finishStep + ':0';
      }
      storeResult(this.pages, this.stride, this.clipped, this.links, this.anchors, this.headings);
      this.done = true;
      return 'done:' + this.pages.length;
    };

    P.beginPaginateEntireDocument = function (buffer, contentHeight) {
      var stride = Number(contentHeight);
      if (!(stride > 8)) stride = window.innerHeight || 1000;
      P._paginateJob = new PackJob(stride);
      return P._paginateJob.estimate + '|' + stride;
    };
    P.stepPaginateEntireDocument = function () {
      return P._paginateJob ? P._paginateJob.step() : 'error';
    };
    P.getEstimatedPageCount = function (stride) {
      var job = P._paginateJob;
      if (!job) return P.getContentPageCount(stride);
      if (job.index >= job.flow.length || job.index === 0) return Math.max(job.estimate, job.pages.length);
      // The pages so far, scaled by the share of the flow they hold.
      return Math.max(job.pages.length, Math.ceil(job.pages.length * job.flow.length / job.index));
    };
    // The page boxes' offsets, for the log.
    P.dumpPaginationOffsets = function (count, stride) {
      return JSON.stringify(packedPages().slice(0, Math.max(0, Number(count) || 0)).map(function (p, i) {
        return { page: i, top: Math.round(p.offsetTop), height: Math.round(boxHeight(p, Number(stride) || 0)),
                 content: Math.round(p.scrollHeight) };
      }));
    };
    // A page box whose content grew past its bottom edge after it was laid out (a picture or
    // diagram drawn late) passes what no longer fits on to the start of the next box, a new
    // one after the last; its first block always stays. Answers the number of nodes moved.
    P.repairPdfSliceAtCurrentViewport = function (index, contentHeight, buffer) {
      var pages = packedPages(), page = pages[Number(index)];
      if (!page) return 0;
      var limit = boxHeight(page, Number(contentHeight) || 0) + 0.5;
      if (!(limit > 1) || page.scrollHeight <= limit) return 0;
      function bottomOf(node, top) {
        if (node.nodeType === 1) return node.getBoundingClientRect().bottom - top;
        var range = document.createRange();
        range.selectNodeContents(node);
        return range.getBoundingClientRect().bottom - top;
      }
      // Nodes that take no room (a script, a hidden block) travel with the block before them.
      function laidOut(n) {
        if (n.nodeType === 1) return n.getClientRects().length > 0;
        return n.nodeType === 3 && n.textContent.trim() !== '';
      }
      function lastMeaningful(el) {
        var n = el.lastChild;
        while (n && !laidOut(n)) n = n.previousSibling;
        return n;
      }
      function meaningfulCount(el) {
        var c = 0;
        for (var n = el.firstChild; n; n = n.nextSibling) if (laidOut(n)) c++;
        return c;
      }
      var next = pages[Number(index) + 1], moved = 0;
      var top = page.getBoundingClientRect().top;
      while (meaningfulCount(page) > 1) {
        var last = lastMeaningful(page);
        if (bottomOf(last, top) <= limit) break;
        if (!next) {
          next = document.createElement('div');
          next.className = PAGE_CLASS;
          next.style.height = page.style.height;
          page.parentNode.insertBefore(next, page.nextSibling);
          page.classList.add('vt-pdf-break');
        }
        while (page.lastChild !== last) next.insertBefore(page.lastChild, next.firstChild);
        next.insertBefore(last, next.firstChild);
        moved++;
      }
      if (moved) {
        packedPages().forEach(function (p, i) { p.setAttribute('data-vt-pdf-page', String(i)); });
        P._packDirty = true;
      }
      return moved;
    };
    // The laid-out pages as JSON: the page count and, per page, the named anchors, the link
    // boxes and the headings, in pixels of the page box.
    P.packedPagesResult = function () {
      var job = P._paginateJob;
      if (P._packDirty || !P._packResult) {
        var first = packedPages()[0];
        collectAll(first ? boxHeight(first, 0) : 0, job ? job.clipped : 0);
      }
      return P._packResult;
    };
    // The whole layout in one call, with its progress told to the native side as it goes.
    P.buildPdfPackedPages = function (stridePx) {
      progress('started');
      P.beginPaginateEntireDocument(0, stridePx);
      var job = P._paginateJob, answer;
      job.onPage = function (n) { progress('layout', n, -job.estimate); };
      do { answer = job.step(); } while (answer.indexOf('done:') !== 0);
      job.onPage = null;
      progress('done', job.pages.length);
      return P.packedPagesResult();
    };
    P.getContentPageCount = function (height) {
      var box = packedBox();
      if (box) return box.querySelectorAll('.' + PAGE_CLASS).length;
      var h = Math.max(document.body.scrollHeight, document.documentElement.scrollHeight, 1);
      return Math.max(1, Math.ceil(h / Math.max(Number(height) || 1, 1)));
    };
  })();

