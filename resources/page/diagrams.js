// page/diagrams.js: Diagrams: Mermaid diagrams drawn after each update, with zoom buttons when the
// pan-zoom script is there.
// May call: the core layer (core, groups, patching, main, tracking), no other feature.

  // ---- Diagrams: Mermaid draws the page's diagrams once it has loaded and again after each
  // update; with the pan-zoom script beside it (the setting "panZoomMermaid") each diagram is
  // wrapped in a container with zoom buttons, its zoom kept across updates. The renderer and
  // the pan-zoom script come with the page script, in its world. ----
  (function () {
    function plain() {
      Vantry.mermaid.stashSources();
      Vantry.mermaid.initialize(false);
      var run = function () {
        try {
          Promise.resolve(Vantry.mermaid.run()).catch(function (e) { console.error('Mermaid render failed:', e); });
        } catch (e) { console.error('Mermaid render failed:', e); }
      };
      onLoad(run);
      Vantry.hooks.register('update', function () {
        Vantry.mermaid.prepareDiagramsForUpdate();
        Vantry.mermaid.initialize(false);
        return Vantry.mermaid.run();
      });
    }
    function panZoom() {
      var states = {};
      function wrap() {
        document.querySelectorAll('pre code.mermaid').forEach(function (code) {
          var pre = code.closest('pre');
          if (!pre || pre.closest('.diagram-container')) return;
          var box = document.createElement('div');
          box.className = 'diagram-container';
          pre.parentNode.insertBefore(box, pre);
          box.appendChild(pre);
        });
      }
      function clamp(s) { return Math.min(5, Math.max(0.5, s)); }
      function button(box, cls, label, text, fn) {
        var b = document.createElement('button');
        b.className = 'diagram-zoom-btn ' + cls;
        b.title = label;
        b.setAttribute('aria-label', label);
        b.textContent = text;
        b.addEventListener('click', fn);
        box.appendChild(b);
      }
      function apply(restore) {
        document.querySelectorAll('.diagram-container').forEach(function (box, index) {
          var svg = box.querySelector('svg');
          if (!svg || box.dataset.panzoomInit) return;
          var pre = svg.closest('pre');
          if (pre && pre.parentNode === box) {
            box.appendChild(svg);
            pre.remove();
          }
          if (typeof window.Panzoom !== 'function') return;
          var pz = window.Panzoom(svg, { maxScale: 5, minScale: 0.5, step: 0.1 });
          var centre = function () {
            var r = box.getBoundingClientRect();
            return { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 };
          };
          button(box, 'diagram-zoom-out', 'Zoom out', '\u2212', function () {
            pz.zoomToPoint(clamp(pz.getScale() / 1.25), centre(), { animate: true });
          });
          button(box, 'diagram-zoom-in', 'Zoom in', '+', function () {
            pz.zoomToPoint(clamp(pz.getScale() * 1.25), centre(), { animate: true });
          });
          button(box, 'diagram-reset-zoom', 'Reset zoom', '\u27F2', function () { pz.reset(); });
          box.addEventListener('wheel', function (e) { if (e.metaKey) pz.zoomWithWheel(e); });
          svg.addEventListener('panzoomchange', function (e) {
            states[index] = { scale: e.detail.scale, x: e.detail.x, y: e.detail.y };
          });
          if (restore && restore[index]) {
            var s = restore[index];
            requestAnimationFrame(function () {
              requestAnimationFrame(function () { pz.zoom(s.scale); pz.pan(s.x, s.y); });
            });
          }
          box.dataset.panzoomInit = 'true';
        });
      }
      function render() {
        return new Promise(function (resolve, reject) {
          var t = setTimeout(function () { reject(new Error('Mermaid render timed out')); }, 20000);
          Promise.resolve(Vantry.mermaid.run()).then(function (v) { clearTimeout(t); resolve(v); },
            function (e) { clearTimeout(t); reject(e); });
        });
      }
      function clearFlags() {
        document.querySelectorAll('.diagram-container').forEach(function (b) { delete b.dataset.panzoomInit; });
      }
      wrap();
      Vantry.mermaid.stashSources();
      Vantry.mermaid.initialize(false);
      render().catch(function (e) { console.error('[mermaid-wrap]', e); }).then(function () { apply(null); });
      Vantry.hooks.register('update', function () {
        var saved = Object.assign({}, states);
        Vantry.mermaid.prepareDiagramsForUpdate();
        wrap();
        Vantry.mermaid.initialize(false);
        return Promise.resolve(Vantry.mermaid.run()).then(function () { clearFlags(); apply(saved); });
      });
      Vantry.hooks.register('mermaidRerender', function () {
        var saved = Object.assign({}, states);
        wrap();
        clearFlags();
        apply(saved);
      });
    }
    // The scripts that come with the page script run right after it: look once they are in.
    setTimeout(function () {
      if (!window.mermaid) return;
      if (typeof window.Panzoom === 'function') panZoom();
      else plain();
    }, 0);
  })();

