// The page's channel on WebKitGTK: the script message handler "lumora",
// whose postMessage answers with the native side's reply.
const channel = (() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumora;
  return handler ? { post: (text) => handler.postMessage(text) } : null;
})();
