// A minimal W3C WebDriver client over fetch, for WebKitWebDriver driving
// the real program.
import { sleep } from './desktop_harness.mjs';

export class WebDriver {
  constructor(desktop, port) {
    this.desktop = desktop;
    this.port = port;
    this.base = `http://127.0.0.1:${port}`;
  }

  async start() {
    this.driver = this.desktop.spawn('WebKitWebDriver', [`--port=${this.port}`, '--host=127.0.0.1']);
    for (let i = 0; i < 100; i += 1) {
      try {
        await fetch(`${this.base}/status`);
        return;
      } catch {
        await sleep(100);
      }
    }
    throw new Error('WebKitWebDriver did not start');
  }

  async request(method, path, body) {
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await response.json();
    if (!response.ok) {
      throw new Error(`${method} ${path}: ${JSON.stringify(reply.value)}`);
    }
    return reply.value;
  }

  async newSession(binary, args = []) {
    const value = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    this.session = value.sessionId;
    return value;
  }

  command(method, path, body) {
    return this.request(method, `/session/${this.session}${path}`, body);
  }

  // Runs an async function body in the page; `done` is the last argument.
  executeAsync(script, args = []) {
    return this.command('POST', '/execute/async', { script, args });
  }

  execute(script, args = []) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  async deleteSession() {
    if (this.session) {
      await this.request('DELETE', `/session/${this.session}`).catch(() => {});
      this.session = undefined;
    }
  }
}
