// Pictures of the page's typeset formulas (MathJax's and KaTeX's) for the formats that have no maths of their
// own (and as the shown picture of a formula object in those that have): each formula is drawn
// by the engine itself, as an SVG image holding its markup and the typesetter's rules, with the
// fonts given inside the rules (an image loads nothing from outside). Each formula is marked
// with the export's token and its number ("data-vt-formula": "token-N") so that the exported
// HTML finds its picture.
//   vantryFormulaPictures.start(css, token): starts drawing; answers how many formulas there are.
//   vantryFormulaPictures.results(): "pending N" while N pictures are still being drawn, then JSON: one
//     {png (base64, empty when it could not be drawn), width, height (CSS pixels), mathml,
//     display, empty (true when the formula takes no room on the page)} per formula.
//   vantryFormulaPictures.finish(): takes the numbers off again.
var vantryFormulaPictures = (function () {
  'use strict';
  var results = null, left = 0, marked = '';
  var SCALE = 2, LARGEST = 4e7;
  var FORMULAS = 'mjx-container, .katex';
  // The parts that are no picture: the copy for assistive technology.
  var UNSEEN = 'mjx-assistive-mml, .katex-mathml';

  function rulesOf(css) {
    var faces = {}, other = [];
    var sheet;
    try {
      sheet = new CSSStyleSheet();
      sheet.replaceSync(css);
    } catch (e) { return { faces: faces, other: css }; }
    for (var i = 0; i < sheet.cssRules.length; i++) {
      var rule = sheet.cssRules[i];
      if (rule.type === 5) {  // @font-face
        var family = (rule.style.getPropertyValue('font-family') || '').replace(/["']/g, '').trim();
        (faces[family] = faces[family] || []).push(rule.cssText);
      } else {
        other.push(rule.cssText);
      }
    }
    return { faces: faces, other: other.join('\n') };
  }

  // The @font-face rules of the families the formula's glyphs are set in.
  function facesFor(container, faces) {
    var families = {}, out = [];
    var glyphs = [container].concat(Array.prototype.slice.call(container.querySelectorAll('*')));
    for (var i = 0; i < glyphs.length; i++) {
      var style = getComputedStyle(glyphs[i]);
      String(style.fontFamily || '').split(',').forEach(function (name) {
        families[name.replace(/["']/g, '').trim()] = true;
      });
    }
    Object.keys(families).forEach(function (name) { if (faces[name]) out = out.concat(faces[name]); });
    return out.join('\n');
  }

  function mathMLOf(container) {
    var math = container.querySelector('mjx-assistive-mml math, .katex-mathml math') || container.querySelector('math');
    return math ? new XMLSerializer().serializeToString(math) : '';
  }

  // The room the formula's glyphs take (a displayed formula's element is as wide as the page).
  function boxOf(container) {
    var math = container.querySelector('mjx-math');
    if (math) return math.getBoundingClientRect();
    var parts = container.querySelectorAll('.katex-html > .base, .katex-html > .tag');
    if (!parts.length) return container.getBoundingClientRect();
    var left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
    for (var i = 0; i < parts.length; i++) {
      var r = parts[i].getBoundingClientRect();
      left = Math.min(left, r.left); top = Math.min(top, r.top);
      right = Math.max(right, r.right); bottom = Math.max(bottom, r.bottom);
    }
    return { width: Math.max(0, right - left), height: Math.max(0, bottom - top) };
  }

  function draw(container, index, rules) {
    var done = function (png) {
      if (results[index].png === undefined) {
        results[index].png = png;
        left--;
      }
    };
    var box = boxOf(container);
    // A little room for glyphs that reach past their box (integral signs, accents).
    var pad = 2;
    var w = Math.ceil(box.width) + 2 * pad, h = Math.ceil(box.height) + 2 * pad;
    results[index].width = w;
    results[index].height = h;
    // Nothing shows of it in the page either.
    if (box.width <= 0 || box.height <= 0) {
      results[index].empty = true;
      return done('');
    }
    var scale = SCALE;
    if (w * h * scale * scale > LARGEST) scale = Math.sqrt(LARGEST / (w * h));
    var copy = container.cloneNode(true);
    copy.removeAttribute('data-vt-formula');
    copy.querySelectorAll(UNSEEN).forEach(function (el) { el.parentNode.removeChild(el); });
    copy.querySelectorAll('.katex-html').forEach(function (el) { el.style.display = 'inline-block'; });
    copy.style.display = 'inline-block';
    copy.style.margin = '0';
    copy.style.padding = '0';
    var parent = container.parentNode && container.parentNode.nodeType === 1 ? container.parentNode : document.body;
    var around = getComputedStyle(parent);
    var holder = document.createElement('div');
    holder.setAttribute('style', 'margin:0;padding:' + pad + 'px;line-height:normal;white-space:nowrap;' +
                        'font-size:' + around.fontSize + ';font-family:' + around.fontFamily + ';color:#000');
    var style = document.createElement('style');
    style.textContent = facesFor(container, rules.faces) + '\n' + rules.other;
    holder.appendChild(style);
    holder.appendChild(copy);
    var svg = '<svg xmlns="http://www.w3.org/2000/svg" width="' + w + '" height="' + h + '">' +
              '<foreignObject x="0" y="0" width="' + w + '" height="' + h + '">' +
              new XMLSerializer().serializeToString(holder) +
              '</foreignObject></svg>';
    var img = new Image();
    img.onload = function () {
      // Drawn once the image is decoded, its fonts with it.
      var paint = function () {
        try {
          var canvas = document.createElement('canvas');
          canvas.width = Math.max(1, Math.ceil(w * scale));
          canvas.height = Math.max(1, Math.ceil(h * scale));
          var ctx = canvas.getContext('2d');
          ctx.fillStyle = '#fff';
          ctx.fillRect(0, 0, canvas.width, canvas.height);
          ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
          var url = canvas.toDataURL('image/png');
          done(url.indexOf(',') > 0 ? url.slice(url.indexOf(',') + 1) : '');
        } catch (e) { done(''); }
      };
      if (img.decode) img.decode().then(paint, paint);
      else paint();
    };
    img.onerror = function () { done(''); };
    img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
  }

  return {
    start: function (css, token) {
      var root = document.getElementById('wrapper') || document.body;
      var containers = root ? Array.prototype.filter.call(root.querySelectorAll(FORMULAS), function (c) {
        return !(c.parentNode && c.parentNode.closest && c.parentNode.closest(FORMULAS));
      }) : [];
      var rules = rulesOf(String(css || ''));
      results = containers.map(function (c) {
        return { width: 0, height: 0, mathml: mathMLOf(c),
                 display: c.getAttribute('display') === 'true' || !!(c.parentNode && c.parentNode.closest &&
                                                                    c.parentNode.closest('.katex-display')) };
      });
      left = containers.length;
      marked = String(token) + '-';
      containers.forEach(function (c, i) {
        c.setAttribute('data-vt-formula', String(token) + '-' + i);
        try { draw(c, i, rules); } catch (e) {
          if (results[i].png === undefined) { results[i].png = ''; left--; }
        }
      });
      return containers.length;
    },
    results: function () {
      if (!results) return '[]';
      return left > 0 ? 'pending ' + left : JSON.stringify(results);
    },
    // The numbers leave the page once its HTML is read.
    finish: function () {
      var root = document.getElementById('wrapper') || document.body;
      if (root && marked) root.querySelectorAll('[data-vt-formula]').forEach(function (c) {
        if (c.getAttribute('data-vt-formula').indexOf(marked) === 0) c.removeAttribute('data-vt-formula');
      });
      results = null;
      return true;
    }
  };
})();
