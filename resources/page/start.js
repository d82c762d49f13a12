// page/start.js: The end of the first part: window.Vantry made fixed, ready() run once the page is
// parsed, and the closure core.js opened closed.
// May call: the core layer.

  Object.defineProperty(window, 'Vantry', { value: Vantry, writable: false, configurable: false });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready);
  else ready();
})(window, document);

