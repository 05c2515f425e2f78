// The browser side of the WebView2 stand-in: a loopback server for the
// stand-in WebView2Loader.dll (loader.cpp) that runs each controller's view
// as a page of Debian's Chromium, driven with playwright-core.
//
// A registered custom scheme `s://host/…` is served to Chromium as
// https://host.s.invalid/… (a reserved name) and mapped back for the DLL, so
// the page sees its own address and lumora.exe its own. Chromium listens for
// DevTools on the port the caller names.
//
// usage: node host.mjs --devtools-port N [--port P] [--chromium PATH]
//   prints "webview2-stand-in listening PORT" once it accepts connections.
//   Exported start() does the same from a test.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const require = createRequire(fileURLToPath(new URL('../../../../../page/package.json', import.meta.url)));
const { chromium } = require('playwright-core');

const BROWSER_PROCESS_EXITED = 0;
const RENDER_PROCESS_EXITED = 1;

// Runs in every document before the program's own scripts: the
// window.chrome.webview of WebView2, posting through the host's binding.
function webviewShim() {
  if (window !== window.top) return;
  const target = new EventTarget();
  const post = window.__webview2StandInPost;
  let visible = true;
  const webview = {
    postMessage(message) {
      if (message === undefined) throw new TypeError('postMessage needs a message');
      post(JSON.stringify(message));
    },
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
  };
  // New windows: links with a target of their own and window.open go to
  // NewWindowRequested instead of opening.
  const askNewWindow = window.__webview2StandInNewWindow;
  document.addEventListener('click', (event) => {
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (link && link.target && !['_self', '_top', '_parent'].includes(link.target)) {
      event.preventDefault();
      askNewWindow(link.href, event.isTrusted);
    }
  }, true);
  window.open = (url) => {
    askNewWindow(new URL(url ?? 'about:blank', location.href).href, navigator.userActivation.isActive);
    return null;
  };
  window.chrome = window.chrome || {};
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });
  Object.defineProperty(window, '__webview2StandInDeliver', {
    value: (json) => target.dispatchEvent(new MessageEvent('message', { data: JSON.parse(json) })),
  });
  // Controller visibility: what a hidden WebView2 tells its page.
  Object.defineProperty(document, 'visibilityState', { get: () => (visible ? 'visible' : 'hidden') });
  Object.defineProperty(document, 'hidden', { get: () => !visible });
  Object.defineProperty(window, '__webview2StandInVisible', {
    value: (shown) => {
      if (shown !== visible) {
        visible = shown;
        document.dispatchEvent(new Event('visibilitychange'));
      }
    },
  });
}

// `trace(op, page)` is told each operation of the DLL on a view, as it comes.
export async function start({ devtoolsPort, port = 0, chromiumPath = '/usr/bin/chromium', log = () => {}, trace = () => {} }) {
  let browser = null;
  let browserProcess = null;
  let browserStarting = null;
  let profile = null;
  let lastView = 0;
  const views = new Map(); // id → view
  const sessions = new Set();

  const schemes = new Map(); // scheme → secure
  const toPage = (uri) => {
    const m = /^([a-z][a-z0-9+.-]*):\/\/([^/?#]+)(.*)$/i.exec(uri);
    if (!m || !schemes.has(m[1].toLowerCase())) return uri;
    return `${schemes.get(m[1].toLowerCase()) ? 'https' : 'http'}://${m[2]}.${m[1].toLowerCase()}.invalid${m[3] || '/'}`;
  };
  const fromPage = (url) => {
    const m = /^https?:\/\/([^/?#]+)\.([a-z][a-z0-9+.-]*)\.invalid(?::\d+)?(.*)$/i.exec(url);
    return m && schemes.has(m[2].toLowerCase()) ? `${m[2].toLowerCase()}://${m[1]}${m[3]}` : url;
  };

  function removeProfile() {
    try {
      if (profile) rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch (error) {
      log(`profile left behind: ${error.message}`);
    }
  }

  async function launchBrowser() {
    // The last browser lets go of the DevTools port first.
    const last = browserProcess;
    if (last && last.exitCode === null && last.signalCode === null) {
      const gone = new Promise((resolve) => last.once('exit', resolve));
      last.kill('SIGKILL');
      await gone;
    }
    removeProfile();
    profile = mkdtempSync(join(tmpdir(), 'webview2-stand-in-'));
    browserProcess = spawn(chromiumPath, [
      '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-quic', '--hide-scrollbars',
      // The page's service in the tests is on loopback, which Chromium keeps
      // from other origins unless a user allows it.
      '--disable-features=LocalNetworkAccessChecks,PrivateNetworkAccessRespectPreflightResults',
      // Each view is a window of its own that draws while another has the
      // focus, as each controller does.
      '--disable-backgrounding-occluded-windows', '--disable-renderer-backgrounding',
      `--remote-debugging-port=${devtoolsPort}`, '--remote-debugging-address=127.0.0.1',
      `--user-data-dir=${profile}`, 'about:blank',
    ], { stdio: ['ignore', 'ignore', 'pipe'] });
    let text = '';
    const endpoint = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('Chromium gave no DevTools address in 30 s')), 30000);
      browserProcess.stderr.on('data', (chunk) => {
        text += chunk;
        const m = /DevTools listening on (ws:\/\/\S+)/.exec(text);
        if (m) {
          clearTimeout(timer);
          resolve(m[1]);
        }
      });
      browserProcess.once('exit', (code) => reject(new Error(`Chromium exited with ${code}: ${text}`)));
    });
    browserProcess.stderr.resume();
    const connected = await chromium.connectOverCDP(endpoint);
    const context = connected.contexts()[0];
    // One profile, as WebView2 has one per user data folder.
    await context.exposeBinding('__webview2StandInPost', ({ page, frame }, json) => {
      const view = [...views.values()].find((v) => v.page === page);
      if (view && frame === page.mainFrame()) {
        view.session.send({ ev: 'message', view: view.id, source: fromPage(frame.url()), json });
      }
    });
    // A new window is asked for before Chromium makes one, as WebView2 does.
    await context.exposeBinding('__webview2StandInNewWindow', ({ page, frame }, uri, user) => {
      const view = [...views.values()].find((v) => v.page === page);
      if (view && frame === page.mainFrame()) {
        view.session.send({ ev: 'newWindow', view: view.id, uri: fromPage(uri), user });
      }
    });
    await context.addInitScript(webviewShim);
    await context.route('**/*', (route) => routeRequest(route).catch((error) => {
      log(`route: ${error.message}`);
      route.abort().catch(() => {});
    }));
    const exited = browserProcess;
    connected.on('disconnected', () => {
      if (browser === connected) {
        browser = null;
        // Every view was in that browser.
        for (const view of views.values()) {
          view.dead = true;
          view.session.send({ ev: 'processFailed', view: view.id, kind: BROWSER_PROCESS_EXITED });
        }
        views.clear();
      }
      exited.kill('SIGKILL');
    });
    browser = connected;
    return connected;
  }

  function ensureBrowser() {
    if (browser) return Promise.resolve(browser);
    browserStarting ??= launchBrowser().finally(() => {
      browserStarting = null;
    });
    return browserStarting;
  }

  // Every request of every page: navigations of a view are offered to its
  // NavigationStarting handlers, the registered schemes' requests to its
  // WebResourceRequested handlers; a page of no view is a new window.
  async function routeRequest(route) {
    const request = route.request();
    let page;
    try {
      page = request.frame().page();
    } catch {
      // A window so new that it has no page yet: only a new window's
      // first navigation comes without one.
      if (!request.isNavigationRequest()) return route.continue();
    }
    const view = page && [...views.values()].find((v) => v.page === page);
    const mainNavigation = request.isNavigationRequest() && (!page || request.frame() === page.mainFrame());
    if (!view) {
      // A window that the shim did not stop: it never shows anything.
      if (!mainNavigation) return route.continue();
      await route.abort('aborted');
      await page?.close().catch(() => {});
      return undefined;
    }
    const uri = fromPage(request.url());
    if (mainNavigation) {
      const answer = await view.session.ask('navigationStarting', 'nid',
        { view: view.id, uri, user: false, redirected: request.redirectedFrom() !== null });
      if (answer.cancel) return route.abort('aborted');
    }
    if (uri === request.url()) return route.continue();
    const answer = await view.session.ask('request', 'rid',
      { view: view.id, uri, method: request.method(), type: request.resourceType() });
    if (!answer.response) return route.abort('failed');
    const { status, headers, body } = answer.response;
    const fields = {};
    for (const line of headers.split(/\r?\n/)) {
      const colon = line.indexOf(':');
      if (colon > 0) fields[line.slice(0, colon).trim()] = line.slice(colon + 1).trim();
    }
    return route.fulfill({ status, headers: fields, body: Buffer.from(body, 'base64') });
  }

  // Each view's operations run in the order the DLL sent them.
  const queue = (view, work) => {
    view.chain = view.chain.then(work).catch((error) => log(`view ${view.id}: ${error.message}`));
    return view.chain;
  };

  async function newView(session) {
    const connected = await ensureBrowser();
    const page = await connected.contexts()[0].newPage();
    const view = { id: ++lastView, page, session, chain: Promise.resolve(), visible: true, dead: false };
    view.cdp = await page.context().newCDPSession(page);
    page.on('crash', () => {
      if (!view.dead) {
        view.dead = true;
        session.send({ ev: 'processFailed', view: view.id, kind: RENDER_PROCESS_EXITED });
      }
    });
    // A new document starts visible; it is told the controller's state.
    page.on('domcontentloaded', () => {
      if (!view.visible) view.cdp.send('Runtime.evaluate', { expression: '__webview2StandInVisible(false)' }).catch(() => {});
    });
    views.set(view.id, view);
    return view;
  }

  const operations = {
    async environment(session, message) {
      for (const { scheme, secure } of message.schemes ?? []) schemes.set(scheme.toLowerCase(), secure);
      const connected = await ensureBrowser();
      return { hr: 0, version: connected.version() };
    },
    async controller(session) {
      const view = await newView(session);
      return { hr: 0, view: view.id };
    },
    close(session, message, view) {
      views.delete(view.id);
      return queue(view, () => view.page.close());
    },
    navigate(session, message, view) {
      // Not awaited past the commit: NavigationStarting may cancel it.
      return queue(view, () => view.page.goto(toPage(message.uri), { waitUntil: 'commit' }).catch(() => {}));
    },
    initScript(session, message, view) {
      return queue(view, () => view.page.addInitScript(message.script)).then(() => ({ hr: 0, scriptId: String(message.id) }));
    },
    async execute(session, message, view) {
      let json = 'null';
      await queue(view, async () => {
        const { result } = await view.cdp.send('Runtime.evaluate', { expression: message.script, returnByValue: true });
        json = result.value === undefined ? 'null' : JSON.stringify(result.value);
      });
      return { hr: 0, json };
    },
    post(session, message, view) {
      const expression = `window.__webview2StandInDeliver && window.__webview2StandInDeliver(${JSON.stringify(message.json)})`;
      return queue(view, () => view.cdp.send('Runtime.evaluate', { expression }));
    },
    visible(session, message, view) {
      view.visible = message.visible;
      const expression = `window.__webview2StandInVisible && window.__webview2StandInVisible(${message.visible})`;
      return queue(view, () => view.cdp.send('Runtime.evaluate', { expression }));
    },
    bounds(session, message, view) {
      if (message.width <= 0 || message.height <= 0) return undefined;
      return queue(view, () => view.page.setViewportSize({ width: message.width, height: message.height }));
    },
    focus(session, message, view) {
      return queue(view, () => view.page.bringToFront());
    },
  };

  function serve(socket) {
    const answers = new Map(); // `${kind}:${n}` → resolve
    let lastAsk = 0;
    const session = {
      send(message) {
        if (!socket.destroyed) socket.write(`${JSON.stringify(message)}\n`);
      },
      // An event the DLL answers once its handlers ran on the program's thread.
      ask(event, key, fields) {
        const n = ++lastAsk;
        return new Promise((resolve) => {
          answers.set(`${key}:${n}`, resolve);
          session.send({ ev: event, [key]: n, ...fields });
        });
      },
    };
    sessions.add(session);
    let buffer = '';
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => {
      buffer += chunk;
      let end;
      while ((end = buffer.indexOf('\n')) >= 0) {
        const message = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        handle(session, message, answers);
      }
    });
    socket.on('error', () => {});
    socket.on('close', () => {
      sessions.delete(session);
      for (const resolve of answers.values()) resolve({ cancel: true });
      for (const view of [...views.values()].filter((v) => v.session === session)) {
        views.delete(view.id);
        view.page.close().catch(() => {});
      }
    });
  }

  function handle(session, message, answers) {
    if (message.op === 'response' || message.op === 'navigation') {
      const key = message.op === 'response' ? `rid:${message.rid}` : `nid:${message.nid}`;
      answers.get(key)?.(message);
      answers.delete(key);
      return;
    }
    const operation = operations[message.op];
    const view = views.get(message.view);
    let result;
    if (view) trace(message.op, view.page);
    if (!operation || (message.view !== undefined && !view)) {
      // A closed or failed view: as WebView2 after Close.
      result = Promise.resolve({ hr: 0x8007139f | 0 });
    } else {
      result = Promise.resolve(operation(session, message, view));
    }
    if (message.id !== undefined) {
      result.then(
        (reply) => session.send({ re: message.id, hr: 0, ...(reply ?? {}) }),
        (error) => {
          log(`${message.op}: ${error.message}`);
          session.send({ re: message.id, hr: 0x80004005 | 0 });
        },
      );
    }
  }

  const server = createServer(serve);
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    async close() {
      server.close();
      const open = browser;
      browser = null;
      await open?.close().catch(() => {});
      if (browserProcess && browserProcess.exitCode === null && browserProcess.signalCode === null) {
        const exited = new Promise((resolve) => browserProcess.once('exit', resolve));
        browserProcess.kill('SIGKILL');
        await exited;
      }
      removeProfile();
    },
  };
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const options = { devtoolsPort: 0, port: 0 };
  for (let i = 2; i < process.argv.length; i += 1) {
    const [flag, value] = [process.argv[i], process.argv[i + 1]];
    if (flag === '--devtools-port') options.devtoolsPort = Number(value);
    else if (flag === '--port') options.port = Number(value);
    else if (flag === '--chromium') options.chromiumPath = value;
    else throw new Error(`unknown argument ${flag}`);
    i += 1;
  }
  if (!options.devtoolsPort) throw new Error('--devtools-port is required');
  options.log = (text) => process.stderr.write(`webview2-stand-in: ${text}\n`);
  const host = await start(options);
  process.stdout.write(`webview2-stand-in listening ${host.port}\n`);
  const stop = () => host.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
