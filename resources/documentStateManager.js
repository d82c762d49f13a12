// window.documentStateManager: page script reads and writes the state Vantry keeps for the
// document of this page. Requests are queued and handed to the native side one at a time:
// the page makes one request current and calls Cocoa.flushDocumentStateQueue(); the native
// side takes the current request, performs it and answers by calling the request's callback
// and handing over the next one.
//
//   saveState(state, documentURL, callback(success, errorMessage))
//   loadState(documentURL, callback(stateOrNull, errorMessage))
//   updateState(stateUpdates, documentURL, callback(success, errorMessage), mergeOptions)
//
// documentURL is this page's own document (window.documentStateManager.documentURL); the
// native side refuses any other.
(function () {
  'use strict';

  var manager = {
    documentURL: '',
    _processing: false,
    _currentCallbackId: null,
    _currentCallback: null,
    // The request the native side has taken and not yet answered.
    _inHandId: null,

    saveState: function (state, documentURL, callback) {
      this._queue({ action: 'saveState', documentURL: documentURL, state: state }, callback);
    },

    loadState: function (documentURL, callback) {
      this._queue({ action: 'loadState', documentURL: documentURL }, callback);
    },

    updateState: function (stateUpdates, documentURL, callback, mergeOptions) {
      this._queue({
        action: 'updateState',
        documentURL: documentURL,
        stateUpdates: stateUpdates,
        mergeOptions: mergeOptions || {}
      }, callback);
    },

    _queue: function (record, callback) {
      // Never numeric-looking, so the objects below keep their members in insertion order.
      var id = Date.now() + '_' + Math.random();
      if (!this._callbacks) this._callbacks = {};
      if (!this._pendingCallbacks) this._pendingCallbacks = {};
      if (typeof callback === 'function') this._callbacks[id] = callback;
      this._pendingCallbacks[id] = record;
      this._processCallbacks();
    },

    _processCallbacks: function () {
      if (this._processing === true) return;  // the running hand-over reaches the new request
      this._processing = true;
      this._processNextCallback();
    },

    _processNextCallback: function () {
      var pending = this._pendingCallbacks || {};
      var ids = Object.keys(pending);
      if (ids.length === 0) {
        this._processing = false;
        return;
      }
      var id = ids[0];
      var record = pending[id];
      delete pending[id];
      this._executeCallback(id, record);
    },

    _executeCallback: function (callbackId, callback) {
      this._currentCallbackId = callbackId;
      this._currentCallback = callback;
      this._flush();
    },

    _flush: function () {
      if (window.Cocoa && typeof window.Cocoa.flushDocumentStateQueue === 'function') {
        window.Cocoa.flushDocumentStateQueue();
        return;
      }
      // The native bridge arrives shortly after the page starts; hand over once it is there.
      if (this._waitingForBridge) return;
      this._waitingForBridge = true;
      var self = this;
      window.addEventListener('nativebridgeready', function () {
        self._waitingForBridge = false;
        if (window.documentStateManager === self && self._currentCallback) self._flush();
      }, { once: true });
    }
  };

  window.documentStateManager = manager;
})();
