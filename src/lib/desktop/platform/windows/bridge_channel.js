// The page's channel on WebView2: web messages, which carry no reply of
// their own. Each call goes out as {"id", "message"} through
// window.chrome.webview.postMessage; the native side answers with one
// string message {"id", "reply"} (the reply's JSON text) or {"id", "error"}
// (web_message_envelope.hpp).
const channel = (() => {
  const webview = window.chrome && window.chrome.webview;
  if (!webview) {
    return null;
  }
  const pending = new Map();
  let lastId = 0;
  webview.addEventListener('message', (event) => {
    if (typeof event.data !== 'string') {
      return;
    }
    let answer;
    try {
      answer = JSON.parse(event.data);
    } catch (error) {
      return;
    }
    const call = answer && pending.get(answer.id);
    if (!call) {
      return;
    }
    pending.delete(answer.id);
    if (typeof answer.error === 'string') {
      call.reject(answer.error);
    } else {
      call.resolve(answer.reply);
    }
  });
  return {
    post: (message) =>
      new Promise((resolve, reject) => {
        lastId += 1;
        pending.set(lastId, { resolve, reject });
        webview.postMessage(JSON.stringify({ id: lastId, message }));
      }),
  };
})();
