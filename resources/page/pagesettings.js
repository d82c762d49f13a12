// page/pagesettings.js: Settings that act on the rendered text (Vantry.pageSettings): each block's
// direction from its own text, footnotes beside their reference, the link check of a newly loaded
// page.
// May call: the core layer (core, groups, patching, main, tracking), no other feature.

  // ---- Settings that act on the rendered text: each block's direction from its own text,
  // footnotes shown beside their reference, and the link check of a newly loaded page ----
  Vantry.pageSettings = (function () {
    var S = {};
    styleOnce('vt-page-settings-css',
      // A block's first strong character sets its direction, as dir="auto" would, without
      // touching the page's elements.
      'html.vt-detect-rtl #wrapper :is(p,li,h1,h2,h3,h4,h5,h6,blockquote,dt,dd,td,th,figcaption)' +
      '{unicode-bidi:plaintext;text-align:start}' +
      '#vt-footnote-popover{position:absolute;z-index:99995;max-width:28em;padding:.5em .75em;' +
      'font-size:.9em;line-height:1.4;color:#222;background:#fffef6;border:1px solid #ccc;' +
      'border-radius:4px;box-shadow:0 2px 8px rgba(0,0,0,.2)}' +
      '#vt-footnote-popover p{margin:.3em 0}' +
      '#vt-header-link{position:absolute;display:none;z-index:99994;padding:0 .2em;color:#999;' +
      'text-decoration:none;font:bold 1em sans-serif;cursor:pointer}#vt-header-link:hover{color:#59beda}' +
      '#vt-selection-count{position:fixed;right:8px;bottom:8px;z-index:99993;display:none;' +
      'padding:2px 8px;font:12px sans-serif;color:#fff;background:rgba(0,0,0,.65);border-radius:10px}' +
      '@media print{#vt-header-link,#vt-selection-count{display:none!important}}' +
      // "fixOrphans": no heading ends a printed page, and no paragraph leaves a single line
      // behind or ahead of a page break.
      '@media print{html.vt-fix-orphans #wrapper :is(h1,h2,h3,h4,h5,h6){break-after:avoid;' +
      'page-break-after:avoid}html.vt-fix-orphans #wrapper :is(p,li,dd,blockquote){orphans:3;widows:3}}' +
      '@media print{#vt-footnote-popover{display:none!important}}');

    S.apply = function () {
      document.documentElement.classList.toggle('vt-detect-rtl', !!Vantry.config.detectRTL);
      document.documentElement.classList.toggle('vt-fix-orphans', !!Vantry.config.fixOrphans);
      S.keepHeadingEnds();
      if (Vantry.config.disablePopover) S.hideFootnote();
      if (!Vantry.config.showHeaderLinkIcons && S.hideHeaderLink) S.hideHeaderLink();
      if (S.selectionWordCount) S.selectionWordCount();
    };

    // The note a reference points to: MultiMarkdown's "#fn:…" and the "#fn-…"/"#fn…" forms of
    // other processors, inside the page's notes list.
    function noteFor(link) {
      var href = link.getAttribute('href') || '';
      if (!/^#fn/.test(href)) return null;
      var id;
      try { id = decodeURIComponent(href.slice(1)); } catch (e) { id = href.slice(1); }
      var note = document.getElementById(id);
      if (!note || !note.closest('.footnotes, [data-footnotes], .footnote-definition, section.footnotes')) return null;
      return note;
    }
    var hideTimer = null, shownFor = null;
    S.hideFootnote = function () {
      if (hideTimer) { clearTimeout(hideTimer); hideTimer = null; }
      var pop = document.getElementById('vt-footnote-popover');
      if (pop) pop.parentNode.removeChild(pop);
      shownFor = null;
    };
    S.showFootnote = function (link) {
      var note = link && noteFor(link);
      if (!note || Vantry.config.disablePopover || !document.body) return false;
      if (hideTimer) { clearTimeout(hideTimer); hideTimer = null; }
      if (shownFor === link) return true;
      S.hideFootnote();
      var pop = document.createElement('div');
      pop.id = 'vt-footnote-popover';
      pop.setAttribute('role', 'tooltip');
      var copy = note.cloneNode(true);
      copy.removeAttribute('id');
      copy.querySelectorAll('[id]').forEach(function (el) { el.removeAttribute('id'); });
      copy.querySelectorAll('a.reversefootnote, a.footnote-backref, a[data-footnote-backref]')
        .forEach(function (a) { a.parentNode.removeChild(a); });
      while (copy.firstChild) pop.appendChild(copy.firstChild);
      pop.addEventListener('mouseenter', function () { if (hideTimer) { clearTimeout(hideTimer); hideTimer = null; } });
      pop.addEventListener('mouseleave', laterHide);
      document.body.appendChild(pop);
      var r = link.getBoundingClientRect();
      var left = Math.max(4, Math.min(r.left + window.scrollX,
        window.scrollX + document.documentElement.clientWidth - pop.offsetWidth - 4));
      pop.style.left = left + 'px';
      pop.style.top = (r.bottom + window.scrollY + 4) + 'px';
      shownFor = link;
      return true;
    };
    function laterHide() {
      if (hideTimer) clearTimeout(hideTimer);
      hideTimer = setTimeout(S.hideFootnote, 300);
    }
    function referenceOf(target) {
      return target && target.closest ? target.closest('#wrapper a[href^="#fn"]') : null;
    }
    document.addEventListener('mouseover', function (e) {
      var link = referenceOf(e.target);
      if (link) S.showFootnote(link);
    });
    document.addEventListener('mouseout', function (e) {
      if (referenceOf(e.target)) laterHide();
    });
    document.addEventListener('keydown', function (e) { if (e.key === 'Escape') S.hideFootnote(); });
    window.addEventListener('scroll', function () { if (shownFor) laterHide(); }, { passive: true });

    // "fixWidows": a heading's last two words are joined by a no-break space, so its last line
    // never holds one word alone. The space taken is remembered on the text node, and put back
    // when the setting goes off.
    var joined = [];
    S.keepHeadingEnds = function () {
      var on = !!Vantry.config.fixWidows;
      joined = joined.filter(function (t) {
        if (on && t.isConnected && t.vtJoinedAt !== undefined && t.data.charAt(t.vtJoinedAt) === '\u00A0')
          return true;
        if (t.vtJoinedAt !== undefined && t.data.charAt(t.vtJoinedAt) === '\u00A0')
          t.data = t.data.slice(0, t.vtJoinedAt) + t.vtJoinedSpace + t.data.slice(t.vtJoinedAt + 1);
        delete t.vtJoinedAt;
        return false;
      });
      if (!on) return 0;
      var root = document.getElementById('wrapper');
      if (!root) return 0;
      var count = 0;
      root.querySelectorAll('h1,h2,h3,h4,h5,h6').forEach(function (h) {
        // The heading's last text, unless it is code.
        var walker = document.createTreeWalker(h, NodeFilter.SHOW_TEXT), last = null, t;
        while ((t = walker.nextNode())) if (/\S/.test(t.data)) last = t;
        if (!last || last.vtJoinedAt !== undefined || (last.parentElement && last.parentElement.closest('code')))
          return;
        var m = /(\S)([ \t]+)(\S+)\s*$/.exec(last.data);
        if (!m) return;
        var at = m.index + 1;
        last.vtJoinedSpace = last.data.slice(at, at + m[2].length);
        last.data = last.data.slice(0, at) + '\u00A0' + last.data.slice(at + m[2].length);
        last.vtJoinedAt = at;
        joined.push(last);
        count++;
      });
      return count;
    };

    // "showHeaderLinkIcons": one link mark beside the heading under the pointer (the page's
    // elements stay as rendered); a click brings the heading to the top of the view.
    var headerMark = null, markedHeading = null;
    function headingOf(target) {
      var h = target && target.closest ? target.closest('#wrapper :is(h1,h2,h3,h4,h5,h6)[id]') : null;
      return h && h.id ? h : null;
    }
    S.hideHeaderLink = function () {
      if (headerMark) headerMark.style.display = 'none';
      markedHeading = null;
    };
    S.showHeaderLink = function (heading) {
      if (!Vantry.config.showHeaderLinkIcons || !heading || !document.body) return false;
      if (!headerMark) {
        headerMark = document.createElement('a');
        headerMark.id = 'vt-header-link';
        headerMark.textContent = '\u00B6';
        headerMark.setAttribute('aria-hidden', 'true');
        headerMark.addEventListener('click', function (e) {
          e.preventDefault();
          e.stopPropagation();
          if (markedHeading && markedHeading.isConnected) markedHeading.scrollIntoView({ block: 'start' });
        });
        headerMark.addEventListener('mouseleave', function (e) {
          if (!headingOf(e.relatedTarget)) S.hideHeaderLink();
        });
        document.body.appendChild(headerMark);
      }
      var r = heading.getBoundingClientRect();
      headerMark.setAttribute('href', '#' + heading.id);
      headerMark.style.display = 'block';
      headerMark.style.top = (r.top + window.scrollY + Math.max(0, (r.height - headerMark.offsetHeight) / 2)) + 'px';
      // In the margin before the heading, or after its text when the margin has no room.
      var left = r.left - headerMark.offsetWidth - 4;
      if (left < 0) {
        var text = document.createRange();
        text.selectNodeContents(heading);
        left = text.getBoundingClientRect().right + 4;
      }
      headerMark.style.left = (left + window.scrollX) + 'px';
      markedHeading = heading;
      return true;
    };
    document.addEventListener('mouseover', function (e) {
      var h = headingOf(e.target);
      if (h) S.showHeaderLink(h);
      else if (markedHeading && e.target !== headerMark) S.hideHeaderLink();
    });

    // "showSelectionWordCount": the number of words selected in the page, in a corner badge.
    var countBadge = null, countQueued = false;
    S.selectionWordCount = function () {
      countQueued = false;
      var sel = window.getSelection ? window.getSelection() : null;
      var root = document.getElementById('wrapper');
      var text = '';
      if (Vantry.config.showSelectionWordCount && sel && sel.rangeCount && !sel.isCollapsed && root &&
          root.contains(sel.getRangeAt(0).commonAncestorContainer))
        text = String(sel);
      var words = text.trim() ? text.trim().split(/\s+/).length : 0;
      if (!words) {
        if (countBadge) countBadge.style.display = 'none';
        return 0;
      }
      if (!countBadge && document.body) {
        countBadge = document.createElement('div');
        countBadge.id = 'vt-selection-count';
        document.body.appendChild(countBadge);
      }
      if (countBadge) {
        countBadge.textContent = words === 1 ? '1 word' : words + ' words';
        countBadge.style.display = 'block';
      }
      return words;
    };
    document.addEventListener('selectionchange', function () {
      if (countQueued || (!Vantry.config.showSelectionWordCount && !(countBadge && countBadge.style.display !== 'none')))
        return;
      countQueued = true;
      setTimeout(S.selectionWordCount, 100);
    });

    // A page loaded whole checks its web links once when "validateLinksOnLoad" is on; in-place
    // updates do not check again.
    var checkedThisLoad = false;
    function afterConfig() {
      S.apply();
      if (!checkedThisLoad && Vantry.config.validateLinksOnLoad && Vantry.url && Vantry.url.validateAll) {
        checkedThisLoad = true;
        Vantry.url.validateAll();
      }
    }
    var updateConfig = Vantry.config.update;
    Vantry.config.update = function (done) {
      return updateConfig(function (config) {
        afterConfig();
        if (typeof done === 'function') done(config);
      });
    };
    // An in-place update may take the shown note's reference away.
    Vantry.hooks.register('update', function () {
      S.keepHeadingEnds();
      if (shownFor && !shownFor.isConnected) S.hideFootnote();
      if (markedHeading && !markedHeading.isConnected) S.hideHeaderLink();
    });
    return S;
  })();

