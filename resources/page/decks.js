// page/decks.js: Slide decks (Vantry.deck): the slides and their steps, their look and scale, the
// deck's chrome, overview and thumbnails, and its print styles.
// May call: the core layer (core, groups, patching, main, tracking), no other feature.

  // ---- Slide decks: the sections the render wrapped (section[data-vt-slide]) shown one at a
  // time inside #wrapper, which becomes the slide frame. The native side drives it through
  // enter/exit/next/previous/goToLine and keeps both views (document and audience) in step;
  // the page's own controls ask the native side (advanceDeckFromPreview,
  // goToDeckLineFromPreview) so both views move together. ----
  Vantry.deck = (function () {
    var D = { failure: '' };
    var state = null;       // the entered payload and what the page made of it
    var SIZES = { '16:9': [1280, 720], '4:3': [1024, 768] };

    function wrapper() { return document.getElementById('wrapper'); }
    function sections() {
      var w = wrapper();
      return w ? Array.prototype.slice.call(w.querySelectorAll(':scope > section[data-vt-slide]')) : [];
    }
    function str(key, fallback) {
      var s = state && state.payload.strings;
      return (s && typeof s[key] === 'string' && s[key]) ? s[key] : fallback;
    }
    function fill(text, value) { return String(text).replace(/%@|%ld|%d/, String(value)); }
    function size() { return SIZES[(state && state.payload.ratio) === '4:3' ? '4:3' : '16:9']; }

    // The application's resource folder, from the files the page takes from it (the page
    // script itself may be a staged copy elsewhere, so it comes last; a page served without
    // the diagram renderer notes the folder in its place).
    function resourceBase() {
      var note = document.querySelector('meta[name="vantry-resources"]');
      if (note && note.getAttribute('content')) return note.getAttribute('content');
      var nodes = document.querySelectorAll('script[src], link[href]');
      var patterns = [/^(.*\/)mermaid\.min\.js(?:[?#].*)?$/, /^(.*\/)panzoom\.min\.js(?:[?#].*)?$/,
                      /^(.*\/)highlight\.min\.js(?:[?#].*)?$/, /^(.*\/)syntax\/[^\/]+\.css(?:[?#].*)?$/,
                      /^(.*\/)vantry\.min\.js(?:[?#].*)?$/];
      for (var p = 0; p < patterns.length; p++) {
        for (var i = 0; i < nodes.length; i++) {
          var m = patterns[p].exec(nodes[i].getAttribute('src') || nodes[i].getAttribute('href') || '');
          if (m) return m[1];
        }
      }
      return '';
    }
    function ensureStylesheet() {
      if (document.getElementById('vt-deck-stylesheet') || !document.head) return;
      var base = resourceBase();
      if (!base) return;
      var link = document.createElement('link');
      link.id = 'vt-deck-stylesheet';
      link.rel = 'stylesheet';
      link.href = base + 'deck.css';
      // The slide's scale counts the control bar's height, which is only its own once styled.
      link.addEventListener('load', function () { if (state) scale(); });
      document.head.appendChild(link);
    }

    // Build steps: pauses split a slide into runs; list items build as the deck or the slide
    // says ("true"/"all": every item, "notFirst": all but the first, "false": none).
    function prepareSteps(section, slideInfo) {
      if (section.getAttribute('data-vt-prepared') === '1') return;
      section.setAttribute('data-vt-prepared', '1');
      var step = 0;
      var mode = (slideInfo && slideInfo.buildLists) || state.payload.buildLists || 'false';
      var walker = document.createTreeWalker(section, NodeFilter.SHOW_COMMENT, null);
      var pauses = [], node;
      while ((node = walker.nextNode())) {
        if (/^\s*vt-deck-pause\s*$/.test(node.nodeValue)) pauses.push(node);
        else if (/^\s*vt-deck-fit\s*$/.test(node.nodeValue)) {
          var next = node.nextSibling;
          while (next && next.nodeType !== 1) next = next.nextSibling;
          var parent = node.parentNode;
          if (next) next.classList.add('vt-deck-fit');
          else if (parent && parent !== section) parent.classList.add('vt-deck-fit');
        }
      }
      pauses.forEach(function (pause) {
        var top = pause;
        while (top.parentNode && top.parentNode !== section) top = top.parentNode;
        step++;
        var after = top === pause ? pause.nextSibling : top.nextSibling;
        if (top !== pause) {  // a pause inside a paragraph: what follows it inside that block
          var sib = pause.nextSibling;
          while (sib) {
            var n2 = sib.nextSibling;
            if (sib.nodeType === 1) sib.setAttribute('data-vt-step', String(step));
            else if (sib.nodeType === 3 && sib.nodeValue.trim()) {
              var span = document.createElement('span');
              pause.parentNode.insertBefore(span, sib);
              span.appendChild(sib);
              span.setAttribute('data-vt-step', String(step));
            }
            sib = n2;
          }
        }
        for (var el = after; el; el = el.nextSibling) {
          if (el.nodeType === 1 && !el.hasAttribute('data-vt-step')) el.setAttribute('data-vt-step', String(step));
        }
      });
      if (mode !== 'false') {
        section.querySelectorAll('ul, ol').forEach(function (list) {
          if (list.parentElement && list.parentElement.closest('li')) return;
          var items = Array.prototype.filter.call(list.children, function (li) { return li.tagName === 'LI'; });
          items.forEach(function (li, i) {
            if (mode === 'notFirst' && i === 0) return;
            li.setAttribute('data-vt-step', String(++step));
          });
        });
      }
      section.setAttribute('data-vt-steps', String(step));
    }
    function stepCount(section) { return Number(section.getAttribute('data-vt-steps')) || 0; }
    function showSteps(section, upTo) {
      section.querySelectorAll('[data-vt-step]').forEach(function (el) {
        var shown = Number(el.getAttribute('data-vt-step')) <= upTo;
        el.classList.toggle('is-shown', shown);
        el.classList.toggle('vt-deck-hidden-step', !shown);
      });
      section.setAttribute('data-vt-shown', String(upTo));
    }
    function shownStep(section) { return Number(section.getAttribute('data-vt-shown')) || 0; }

    function slideInfoAt(i) { return (state && state.payload.slides && state.payload.slides[i]) || null; }
    function applySlideLook(section, info) {
      if (!info) return;
      if (info.alt) section.classList.add('vt-deck-alt');
      if (info.background) section.style.setProperty('--vt-deck-slide-bg', info.background);
      if (info.color) section.style.setProperty('--vt-deck-slide-fg', info.color);
      if (info.accent) section.style.setProperty('--vt-deck-slide-accent', info.accent);
      if (info.transition) section.setAttribute('data-vt-transition', info.transition);
    }

    function indexForLine(line) {
      var list = sections();
      if (!list.length) return -1;
      line = Number(line) || 0;
      var best = 0, bestDistance = Infinity;
      for (var i = 0; i < list.length; i++) {
        var info = slideInfoAt(i);
        var start = info ? info.startLine : Number(list[i].getAttribute('data-line')) || 0;
        var end = info ? info.endLine : start;
        if (start <= line && line <= end) return i;
        var d = Math.abs(start - line);
        if (d < bestDistance) { bestDistance = d; best = i; }
      }
      return best;
    }
    function lineOf(i) {
      var info = slideInfoAt(i);
      if (info) return info.startLine;
      var s = sections()[i];
      return s ? Number(s.getAttribute('data-line')) || 0 : 0;
    }

    function show(i, allSteps) {
      var list = sections();
      if (!state || !list.length) return false;
      i = Math.max(0, Math.min(list.length - 1, i));
      list.forEach(function (s, k) {
        s.classList.toggle('is-current', k === i);
        s.classList.toggle('is-past', k < i);
      });
      var section = list[i];
      prepareSteps(section, slideInfoAt(i));
      showSteps(section, allSteps ? stepCount(section) : 0);
      state.index = i;
      fitText(section);
      updateChrome();
      return true;
    }
    function fitText(section) {
      section.querySelectorAll('.vt-deck-fit').forEach(function (el) {
        el.style.fontSize = '';
        var box = size(), fontSize = 200;
        el.style.fontSize = fontSize + 'px';
        el.style.whiteSpace = 'nowrap';
        var width = el.scrollWidth || 1;
        fontSize = Math.max(12, Math.min(240, Math.floor(fontSize * (box[0] * 0.86) / width)));
        el.style.fontSize = fontSize + 'px';
      });
    }

    function scale() {
      var w = wrapper();
      if (!w || !state) return;
      var box = size();
      var bar = document.getElementById('vt-deck-controls');
      var reserved = (state.role === 'audience' || !bar) ? 0 : bar.offsetHeight;
      var notesEl = document.getElementById('vt-deck-notes');
      var width = window.innerWidth, height = window.innerHeight - reserved;
      if (state.role === 'presenter' && notesEl) width = Math.max(200, width * 0.62);
      var factor = Math.max(0.05, Math.min(width / box[0], height / box[1]));
      w.style.width = box[0] + 'px';
      w.style.height = box[1] + 'px';
      w.style.setProperty('--vt-deck-scale', String(factor));
      w.style.setProperty('--vt-deck-reserved', reserved + 'px');
    }

    function button(label, title, action) {
      var b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      b.title = title || label;
      b.addEventListener('click', function (e) { e.preventDefault(); action(); });
      return b;
    }
    function select(label, values, current, names, documentDefault, onChange) {
      var s = document.createElement('select');
      s.title = label;
      var first = document.createElement('option');
      first.value = '';
      first.textContent = fill(str('documentDefault', 'Document default (%@)'), names[documentDefault] || documentDefault);
      s.appendChild(first);
      values.forEach(function (v) {
        var o = document.createElement('option');
        o.value = v;
        o.textContent = names[v] || v;
        s.appendChild(o);
      });
      s.value = current || '';
      s.addEventListener('change', function () { onChange(s.value); });
      return s;
    }
    function buildChrome() {
      removeChrome();
      if (!document.body) return;
      var bar = document.createElement('div');
      bar.id = 'vt-deck-controls';
      bar.appendChild(button('\u2039', str('previous', 'Previous'), function () {
        if (D.previous() === 'previous-slide') cocoa('deckDidShowLine', lineOf(state.index));
      }));
      var counter = document.createElement('span');
      counter.id = 'vt-deck-counter';
      bar.appendChild(counter);
      bar.appendChild(button('\u203a', str('next', 'Next'), function () {
        cocoa('advanceDeckFromPreview').then(function (r) { if (r === null && !window.Cocoa) D.next(); });
      }));
      bar.appendChild(button(str('overview', 'Overview'), str('slideOverview', 'Slide overview'), function () { toggleOverview(); }));
      if (state.role === 'rehearsal')
        bar.appendChild(button(str('present', 'Present'), str('present', 'Present'), function () { cocoa('presentDeckFromPreview'); }));
      var look = state.look || {};
      var themeNames = {}, appearanceNames = {};
      ['standard', 'league', 'night', 'solarized', 'paper', 'dracula'].forEach(function (t) {
        themeNames[t] = str('theme.' + t, t);
      });
      ['auto', 'light', 'dark'].forEach(function (a) { appearanceNames[a] = str('appearance.' + a, a); });
      bar.appendChild(select(str('theme', 'Deck theme'), Object.keys(themeNames), look.themePick,
        themeNames, look.themeDefault || 'standard', function (v) { cocoa('setDeckThemeFromPreview', v); }));
      bar.appendChild(select(str('appearance', 'Deck appearance'), Object.keys(appearanceNames),
        look.appearancePick, appearanceNames, look.appearanceDefault || 'auto',
        function (v) { cocoa('setDeckAppearanceFromPreview', v); }));
      var update = button(str('updated', 'Updated'), str('updated', 'Updated'), function () { cocoa('acceptDeckUpdate'); });
      update.id = 'vt-deck-update';
      update.style.display = state.updateShown ? '' : 'none';
      bar.appendChild(update);
      bar.appendChild(button(str('exit', 'Exit'), str('exit', 'Exit'), function () {
        D.exit();
        cocoa('deckDidExit');
      }));
      document.body.appendChild(bar);
      if (state.role === 'presenter') {
        var notes = document.createElement('div');
        notes.id = 'vt-deck-notes';
        document.body.appendChild(notes);
      }
    }
    function removeChrome() {
      ['vt-deck-controls', 'vt-deck-notes', 'vt-deck-overview'].forEach(function (id) {
        var el = document.getElementById(id);
        if (el && el.parentNode) el.parentNode.removeChild(el);
      });
    }
    function updateChrome() {
      var list = sections();
      var counter = document.getElementById('vt-deck-counter');
      if (counter) counter.textContent = list.length ? (state.index + 1) + ' / ' + list.length : '';
      var notes = document.getElementById('vt-deck-notes');
      if (notes) {
        var info = slideInfoAt(state.index);
        notes.textContent = '';
        ((info && info.notes) || []).forEach(function (n) {
          var p = document.createElement('p');
          p.textContent = n;
          notes.appendChild(p);
        });
      }
    }

    // The slide drawn small: a copy at the frame's size, fully built, scaled into the tile.
    function thumbnail(section, frame, factor) {
      var thumb = document.createElement('span');
      thumb.className = 'vt-deck-thumb';
      thumb.style.cssText = 'display:block;position:relative;overflow:hidden;pointer-events:none;' +
        'width:' + Math.round(frame[0] * factor) + 'px;height:' + Math.round(frame[1] * factor) + 'px';
      var stage = document.createElement('span');
      stage.className = 'vt-deck-frame';
      stage.style.cssText = 'display:block;position:absolute;left:0;top:0;overflow:hidden;' +
        'width:' + frame[0] + 'px;height:' + frame[1] + 'px;transform:scale(' + factor + ');transform-origin:0 0;' +
        'background:var(--vt-deck-bg);color:var(--vt-deck-fg)';
      var copy = section.cloneNode(true);
      copy.classList.add('is-current');
      copy.classList.remove('is-past');
      copy.style.animation = 'none';
      [copy].concat(Array.prototype.slice.call(copy.querySelectorAll('[id]'))).forEach(function (el) {
        el.removeAttribute('id');
      });
      copy.querySelectorAll('.vt-deck-hidden-step').forEach(function (el) { el.classList.remove('vt-deck-hidden-step'); });
      stage.appendChild(copy);
      thumb.appendChild(stage);
      return thumb;
    }
    function toggleOverview() {
      var open = document.getElementById('vt-deck-overview');
      if (open) { open.parentNode.removeChild(open); pushState(); return; }
      var box = document.createElement('div');
      box.id = 'vt-deck-overview';
      box.setAttribute('aria-label', str('slideOverview', 'Slide overview'));
      var frame = size(), thumbWidth = 220, factor = thumbWidth / frame[0];
      sections().forEach(function (s, i) {
        var tile = document.createElement('button');
        tile.type = 'button';
        var heading = s.querySelector('h1, h2, h3, h4, h5, h6');
        tile.appendChild(thumbnail(s, frame, factor));
        var label = document.createElement('span');
        label.className = 'vt-deck-thumb-label';
        label.textContent = fill(str('slideNumber', 'Slide %ld'), i + 1) + ': ' +
          (heading ? heading.textContent.trim() : str('untitled', 'Untitled'));
        tile.appendChild(label);
        tile.addEventListener('click', function () {
          toggleOverview();
          var line = lineOf(i);
          cocoa('goToDeckLineFromPreview', line).then(function (r) {
            if (r === null && !window.Cocoa) D.goToLine(line, true);
          });
        });
        box.appendChild(tile);
      });
      document.body.appendChild(box);
      pushState();
    }

    D.enter = function (payload) {
      D.failure = '';
      var w = wrapper();
      if (!w || !document.body || !payload || typeof payload !== 'object') {
        D.failure = 'missing';
        return false;
      }
      var keepIndex = state ? state.index : 0;
      state = { payload: payload, index: keepIndex, role: payload.role || 'rehearsal',
                updateShown: state ? state.updateShown : false, scrollToEdit: !!payload.scrollToEdit };
      ensureStylesheet();
      ungroup(w);  // the deck lays out the wrapper's own sections
      document.body.classList.add('vt-deck');
      w.classList.add('vt-deck-frame');
      document.body.setAttribute('data-deck-role', state.role);
      document.body.setAttribute('data-deck-transition', payload.transition || 'none');
      document.body.setAttribute('data-ratio', payload.ratio === '4:3' ? '4:3' : '16:9');
      D.setLook(payload);
      sections().forEach(function (s, i) {
        s.removeAttribute('data-vt-prepared');
        applySlideLook(s, slideInfoAt(i));
      });
      // Entered again on the same page (a save updates it in place): an overview the user has
      // open stays open, its tiles drawn anew from the slides now on the page.
      var overviewOpen = !!document.getElementById('vt-deck-overview');
      buildChrome();
      if (!state.resize) {
        state.resize = function () { scale(); };
        window.addEventListener('resize', state.resize);
      }
      var list = sections();
      var start = Math.min(keepIndex, Math.max(0, list.length - 1));
      if (state.scrollToEdit) {
        var marker = w.querySelector('ins.diff-marker, #vtdiff, .vt-first-change');
        var holder = marker && marker.closest('section[data-vt-slide]');
        if (holder) start = list.indexOf(holder);
      }
      show(start, false);
      scale();
      if (overviewOpen) toggleOverview();
      // The slide on screen becomes the stored line.
      if (list.length) cocoa('deckDidShowLine', lineOf(state.index));
      return true;
    };
    D.exit = function () {
      removeChrome();
      if (document.body) {
        document.body.classList.remove('vt-deck');
        ['data-deck-role', 'data-deck-transition', 'data-deck-theme', 'data-deck-appearance',
         'data-ratio'].forEach(function (a) { document.body.removeAttribute(a); });
      }
      var w = wrapper();
      if (w) {
        w.classList.remove('vt-deck-frame');
        w.style.width = w.style.height = '';
        w.style.removeProperty('--vt-deck-scale');
      }
      sections().forEach(function (s) {
        s.classList.remove('is-current', 'is-past');
        s.querySelectorAll('[data-vt-step]').forEach(function (el) {
          el.classList.remove('is-shown', 'vt-deck-hidden-step');
        });
      });
      if (state && state.resize) window.removeEventListener('resize', state.resize);
      state = null;
    };
    D.isActive = function () { return !!state; };
    D.setLook = function (look) {
      if (!state || !look || !document.body) return;
      state.look = {
        theme: look.theme || 'standard', appearance: look.appearance || 'auto',
        themePick: look.themePick || '', appearancePick: look.appearancePick || '',
        themeDefault: look.themeDefault || look.theme || 'standard',
        appearanceDefault: look.appearanceDefault || look.appearance || 'auto'
      };
      document.body.setAttribute('data-deck-theme', state.look.theme);
      document.body.setAttribute('data-deck-appearance', state.look.appearance);
      var selects = document.querySelectorAll('#vt-deck-controls select');
      if (selects.length === 2) {
        selects[0].value = state.look.themePick;
        selects[1].value = state.look.appearancePick;
      }
    };
    D.setScrollToEdit = function (on) { if (state) state.scrollToEdit = !!on; };
    D.showUpdate = function (on) {
      if (!state) return;
      state.updateShown = !!on;
      var b = document.getElementById('vt-deck-update');
      if (b) b.style.display = on ? '' : 'none';
    };
    D.goToLine = function (line) {
      var i = indexForLine(line);
      return i >= 0 ? show(i, false) : false;
    };
    D.showFullyBuiltAtLine = function (line) {
      var i = indexForLine(line);
      return i >= 0 ? show(i, true) : false;
    };
    // One step forward: "step" (a build step shown), "next-slide" (the next slide shown) or ""
    // (nothing further). With onlySteps, slides are never left: "" at the last step.
    D.next = function (onlySteps) {
      var list = sections();
      if (!state || !list.length) return '';
      var section = list[state.index];
      prepareSteps(section, slideInfoAt(state.index));
      if (shownStep(section) < stepCount(section)) {
        showSteps(section, shownStep(section) + 1);
        return 'step';
      }
      if (onlySteps || state.index + 1 >= list.length) return '';
      show(state.index + 1, false);
      return 'next-slide';
    };
    D.previous = function () {
      var list = sections();
      if (!state || !list.length) return '';
      var section = list[state.index];
      if (shownStep(section) > 0) {
        showSteps(section, shownStep(section) - 1);
        return 'step';
      }
      if (state.index === 0) return '';
      show(state.index - 1, true);
      return 'previous-slide';
    };
    D.slideIndex = function () { return state && sections().length ? state.index : ''; };
    D.currentStep = function () {
      var s = sections()[state ? state.index : -1];
      return s ? shownStep(s) : 0;
    };
    D.overviewOpen = function () { return !!document.getElementById('vt-deck-overview'); };
    D.slideCount = function () { return sections().length; };

    function styleText() {
      var css = '';
      document.querySelectorAll('head style').forEach(function (el) { css += el.textContent + '\n'; });
      for (var i = 0; i < document.styleSheets.length; i++) {
        var sheet = document.styleSheets[i];
        if (!sheet.href || (sheet.ownerNode && sheet.ownerNode.id === 'vt-deck-stylesheet')) continue;
        if (/\/syntax\/[^\/]+\.css/.test(sheet.href)) continue;
        try {
          for (var r = 0; r < sheet.cssRules.length; r++) css += sheet.cssRules[r].cssText + '\n';
        } catch (e) {}
      }
      return css;
    }
    // The slides as the player and the print page take them: every step shown, no state.
    function cleanSlides() {
      return sections().map(function (s) {
        var c = s.cloneNode(true);
        c.classList.remove('is-current', 'is-past');
        c.removeAttribute('data-vt-prepared');
        c.removeAttribute('data-vt-shown');
        c.querySelectorAll('[data-vt-step]').forEach(function (el) {
          el.classList.remove('is-shown', 'vt-deck-hidden-step');
        });
        return c;
      });
    }

    // The print page is loaded by another view, at another address: it may reach none of the
    // preview's. Addresses of this page's own become paths from the root, which the print
    // page's address completes; its style sheets are written out whole.
    function ownPath(address, base) {
      try {
        var u = new URL(address, base || document.baseURI);
        return u.origin === location.origin && u.origin !== 'null' ? u.pathname + u.search + u.hash : u.href;
      } catch (e) { return address; }
    }
    function sheetText(sheet) {
      var css = '';
      try {
        for (var r = 0; r < sheet.cssRules.length; r++) css += sheet.cssRules[r].cssText + '\n';
      } catch (e) { return null; }
      return css.replace(/url\(\s*(['"]?)([^'")]*)\1\s*\)/g, function (all, q, u) {
        if (!u || /^(data:|#)/i.test(u)) return all;
        return 'url("' + ownPath(u, sheet.href || document.baseURI).replace(/"/g, '%22') + '")';
      }).replace(/<\/(style)/gi, '<\\/$1');
    }
    function printStyles() {
      var out = '';
      document.querySelectorAll('head style, head link[rel~="stylesheet"]').forEach(function (el) {
        var text = el.sheet ? sheetText(el.sheet) : null;
        if (text !== null) out += '<style>\n' + text + '</style>\n';
        else if (el.tagName === 'STYLE') out += el.outerHTML + '\n';
      });
      return out;
    }
    function ownAddresses(slide) {
      slide.querySelectorAll('[src], [poster], [srcset]').forEach(function (el) {
        ['src', 'poster'].forEach(function (name) {
          var v = el.getAttribute(name);
          if (v && !/^(data:|blob:|#)/i.test(v)) el.setAttribute(name, ownPath(v));
        });
        if (el.hasAttribute('srcset')) el.removeAttribute('srcset');
      });
      return slide;
    }

    // The page the native side prints: one slide a page, each page width x height points.
    D.pdfHTML = function () {
      var list = sections();
      if (!state || !list.length) return null;
      list.forEach(function (s, i) { prepareSteps(s, slideInfoAt(i)); });
      var box = size();
      var body = document.body;
      var pages = cleanSlides().map(function (c) {
        c.classList.add('is-current');
        c.querySelectorAll('[data-vt-step]').forEach(function (el) { el.classList.add('is-shown'); });
        return '<div class="vt-deck-pdf-page"><div class="vt-deck-frame vt-deck-pdf-frame">' +
          ownAddresses(c).outerHTML + '</div></div>';
      }).join('\n');
      var base = resourceBase();
      var deckSheet = document.getElementById('vt-deck-stylesheet');
      var html = '<!DOCTYPE html>\n<html><head><meta charset="utf-8">\n' +
        '<base href="' + ownPath(document.baseURI).replace(/"/g, '&quot;') + '">\n' + printStyles() +
        (base && !(deckSheet && deckSheet.sheet) ? '<link rel="stylesheet" href="' + ownPath(base) + 'deck.css">\n' : '') +
        '<style>@page{size:' + box[0] + 'pt ' + box[1] + 'pt;margin:0}' +
        'html,body{margin:0;padding:0}' +
        '.vt-deck-pdf-page{width:' + box[0] + 'pt;height:' + box[1] + 'pt;overflow:hidden;' +
        'break-after:page;page-break-after:always;position:relative}' +
        '.vt-deck-pdf-page:last-child{break-after:auto;page-break-after:auto}' +
        'body.vt-deck .vt-deck-pdf-frame{position:absolute;left:0;top:0;width:' + box[0] + 'px;height:' +
        box[1] + 'px;transform:scale(' + (4 / 3) + ');transform-origin:0 0}</style>\n' +
        '</head><body class="vtdeck vt-deck vt-deck-print" data-deck-theme="' +
        (body.getAttribute('data-deck-theme') || 'standard') + '" data-deck-appearance="' +
        (body.getAttribute('data-deck-appearance') || 'auto') + '" data-ratio="' +
        (box[0] === 1024 ? '4:3' : '16:9') + '">\n' + pages + '\n</body></html>';
      return { html: html, pages: list.length, width: box[0], height: box[1] };
    };
    // The slides and styles the stand-alone player page is made of.
    D.exportFragment = function () {
      var list = sections();
      if (!state || !list.length) return null;
      list.forEach(function (s, i) { prepareSteps(s, slideInfoAt(i)); });
      var look = state.look || {};
      return {
        slides: cleanSlides().map(function (c) { return c.outerHTML; }).join('\n'),
        style: styleText(),
        hasHighlight: !!wrapper().querySelector('.hljs, pre code[class*="language-"]'),
        hasKatex: !!wrapper().querySelector('.katex'),
        hasMathJax: !!wrapper().querySelector('mjx-container, .MathJax'),
        appearance: look.appearance || 'auto',
        ratio: state.payload.ratio === '4:3' ? '4:3' : '16:9',
        theme: look.theme || 'standard',
        transition: state.payload.transition || 'none',
        overviewLabel: str('slideOverview', 'Slide overview')
      };
    };
    return D;
  })();

