// Injected at document start into the app's own pages: the page's only
// way to the native side. In front of it the shell puts the window label
// (`const windowLabel = "...";`) and the backend's channel (`const channel`,
// null when the page has no way out): `channel.post(text)` answers a
// promise of the reply's JSON text, or rejects with the error text.
(() => {
  'use strict';
  if (!channel) {
    return;
  }
  const listeners = new Map();

  const errorOf = (reason) => {
    if (reason instanceof Error) {
      return reason;
    }
    return new Error(typeof reason === 'string' ? reason : String(reason && reason.message !== undefined ? reason.message : reason));
  };

  const invoke = (command, args) => {
    let text;
    try {
      text = JSON.stringify({ command, args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(errorOf(error));
    }
    return channel.post(text).then(
      (reply) => (reply === undefined || reply === null ? null : JSON.parse(reply)),
      (reason) => {
        throw errorOf(reason);
      },
    );
  };

  const listen = (event, handler) => {
    if (typeof handler !== 'function') {
      return Promise.reject(new Error('listen needs a handler function'));
    }
    let handlers = listeners.get(event);
    if (!handlers) {
      handlers = new Set();
      listeners.set(event, handlers);
    }
    const entry = (payload) => handler(payload);
    handlers.add(entry);
    return Promise.resolve(() => {
      handlers.delete(entry);
    });
  };

  const deliver = (event, payload) => {
    const handlers = listeners.get(event);
    if (!handlers) {
      return;
    }
    for (const handler of Array.from(handlers)) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };

  const bridge = Object.freeze({ windowLabel, invoke, listen });
  Object.defineProperty(window, '__LUMORA_BRIDGE__', { value: bridge, writable: false, configurable: false });
  Object.defineProperty(window, '__LUMORA_DELIVER__', { value: deliver, writable: false, configurable: false });
})();
