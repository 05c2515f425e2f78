// A headless desktop for the real program: Xvfb, openbox, a tray host,
// private HOME/XDG folders, and helpers to find and drive X windows.
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, mkdirSync, rmSync, readFileSync, existsSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(what, probe, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) {
      return value;
    }
    if (Date.now() > end) {
      throw new Error(`timed out waiting for ${what}`);
    }
    await sleep(50);
  }
}

export class Desktop {
  constructor({ width = 1280, height = 800 } = {}) {
    this.width = width;
    this.height = height;
    this.children = [];
    this.root = mkdtempSync(join(tmpdir(), 'lumora-desktop-'));
    const dir = (name) => {
      const path = join(this.root, name);
      mkdirSync(path, { recursive: true, mode: 0o700 });
      return path;
    };
    this.env = {
      ...process.env,
      HOME: dir('home'),
      XDG_DATA_HOME: dir('data'),
      XDG_CONFIG_HOME: dir('config'),
      XDG_CACHE_HOME: dir('cache'),
      XDG_RUNTIME_DIR: dir('runtime'),
      CODEX_HOME: dir('codex'),
      NO_AT_BRIDGE: '1',
      GTK_A11Y: 'none',
    };
    this.dataFolder = join(this.env.XDG_DATA_HOME, 'com.lumora.desktop');
  }

  // Fake programs on PATH and a default browser that only records the
  // addresses it is asked to open (read back with openedUrls()).
  installFakes() {
    this.bin = join(this.root, 'bin');
    mkdirSync(this.bin, { recursive: true });
    this.openedFile = join(this.root, 'opened-urls');
    this.script('record-url', `printf '%s\\n' "$1" >> '${this.openedFile}'`);
    const apps = join(this.env.XDG_DATA_HOME, 'applications');
    mkdirSync(apps, { recursive: true });
    writeFileSync(join(apps, 'test-browser.desktop'),
      `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${join(this.bin, 'record-url')} %u\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/file;\n');
    writeFileSync(join(this.env.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\n' +
      ['http', 'https', 'file'].map((s) => `x-scheme-handler/${s}=test-browser.desktop\n`).join(''));
    this.env.PATH = `${this.bin}:${process.env.PATH}`;
  }

  script(name, text) {
    writeFileSync(join(this.bin, name), `#!/bin/sh\n${text}\n`);
    chmodSync(join(this.bin, name), 0o755);
  }

  openedUrls() {
    return existsSync(this.openedFile) ? readFileSync(this.openedFile, 'utf8').trim().split('\n') : [];
  }

  async start({ trayHost = true } = {}) {
    // A display that does not come up is started afresh once: on a loaded
    // machine a first X server or window manager now and then never answers.
    for (let attempt = 1; ; attempt += 1) {
      try {
        await this.startDisplay();
        break;
      } catch (error) {
        if (attempt === 2) throw error;
        await this.stopChildren();
      }
    }
    if (trayHost) {
      this.spawn('trayer', ['--edge', 'bottom', '--align', 'right', '--widthtype', 'request', '--height', '32',
        '--SetDockType', 'true', '--expand', 'false']);
      await waitFor('tray host', () => this.x('xprop', ['-root']).match(/_NET_SYSTEM_TRAY_S0|trayer/) ||
        this.windows().some((w) => w.className === 'trayer'), 30000);
    }
  }

  // A Wayland desktop instead: weston's headless compositor with XWayland,
  // and an XEmbed tray host on it.
  async startWayland() {
    const log = join(this.root, 'weston.log');
    const weston = this.spawn('weston', ['--backend=headless-backend.so', '--xwayland', '--socket=wayland-lumora',
      `--width=${this.width}`, `--height=${this.height}`, '--idle-time=0', `--log=${log}`]);
    const display = await waitFor('weston with XWayland', () => {
      if (weston.exitCode !== null) throw new Error(`weston exited ${weston.exitCode}: ${weston.stderrText}`);
      return existsSync(log) && readFileSync(log, 'utf8').match(/xserver listening on display (:\d+)/)?.[1];
    }, 30000);
    this.env.WAYLAND_DISPLAY = 'wayland-lumora';
    this.env.DISPLAY = display;
    this.spawn('trayer', ['--edge', 'bottom', '--align', 'right', '--widthtype', 'request', '--height', '32',
      '--SetDockType', 'true', '--expand', 'false']);
    await waitFor('tray host', () => this.windows().some((w) => w.className === 'trayer'), 30000);
  }

  async startDisplay() {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${this.width}x${this.height}x24`, '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    this.children.push(xvfb);
    let text = '';
    const display = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('Xvfb did not start')), 10000);
      xvfb.stdio[3].on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) {
          clearTimeout(timer);
          resolve(text.trim());
        }
      });
      xvfb.on('exit', () => reject(new Error('Xvfb exited')));
    });
    this.env.DISPLAY = `:${display}`;
    const openbox = this.spawn('openbox', ['--sm-disable']);
    // Generous bounds: these start beside browser and build work on a busy machine.
    await waitFor('openbox', () => this.x('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']).includes('window id'), 30000)
      .catch((error) => {
        throw new Error(`${error.message} on ${this.env.DISPLAY} (openbox exit ${openbox.exitCode}, signal ${openbox.signalCode}): ${openbox.stderrText}`);
      });
  }

  spawn(command, args, options = {}) {
    const child = spawn(command, args, { env: this.env, stdio: ['ignore', 'ignore', 'pipe'], ...options });
    child.stderrText = '';
    child.stderr?.on('data', (chunk) => {
      child.stderrText += chunk;
    });
    child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    this.children.push(child);
    return child;
  }

  x(command, args) {
    try {
      return execFileSync(command, args, { env: this.env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], timeout: 5000 });
    } catch (error) {
      return error.stdout ?? '';
    }
  }

  // Every client window with its name, class and absolute geometry.
  windows() {
    const out = this.x('xwininfo', ['-root', '-tree']);
    const found = [];
    const pattern = /^\s*(0x[0-9a-f]+) "([^"]*)": \("([^"]*)" "([^"]*)"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/;
    for (const line of out.split('\n')) {
      const m = line.match(pattern);
      if (m) {
        found.push({ id: m[1], name: m[2], instance: m[3], className: m[4], width: +m[5], height: +m[6], x: +m[7], y: +m[8] });
      }
    }
    return found;
  }

  window(name) {
    return this.windows().find((w) => w.name === name && w.instance === 'lumora' && w.width > 10);
  }

  trayIcon() {
    return this.windows().find((w) => w.instance === 'com.lumora.desktop' && w.width > 1);
  }

  mapped(id) {
    return this.x('xwininfo', ['-id', id]).includes('IsViewable');
  }

  shown(name) {
    const w = this.window(name);
    return w && this.mapped(w.id) ? w : undefined;
  }

  prop(id, name) {
    return this.x('xprop', ['-id', id, name]);
  }

  activeWindow() {
    const m = this.x('xprop', ['-root', '_NET_ACTIVE_WINDOW']).match(/window id # (0x[0-9a-f]+)/);
    return m ? m[1] : '';
  }

  // Moves the pointer and waits until it got there. (xdotool's --sync waits
  // for motion, which never comes when the pointer is already there.)
  pointTo(x, y) {
    const at = this.x('xdotool', ['getmouselocation', '--shell']);
    if (at.includes(`X=${x}\n`) && at.includes(`Y=${y}\n`)) {
      return;
    }
    this.xdotool('mousemove', '--sync', String(x), String(y));
  }

  xdotool(...args) {
    execFileSync('xdotool', args, { env: this.env, stdio: 'ignore' });
  }

  // Opens the tray icon's menu with a right click and picks the item at
  // `position` (1-based) with the keyboard.
  async chooseTrayItem(position) {
    const icon = await waitFor('tray icon', () => this.trayIcon());
    this.pointTo(icon.x + 5, icon.y + 5);
    this.xdotool('click', '3');
    // The menu is a popup window of the program's own (named after it).
    const menu = await waitFor('tray menu', () => this.windows()
      .find((w) => w.name === 'lumora' && w.height > 50 && this.mapped(w.id)));
    for (let i = 0; i < position; i += 1) {
      this.xdotool('key', 'Down');
    }
    this.xdotool('key', 'Return');
    await waitFor('tray menu closed', () => !this.mapped(menu.id));
  }

  storeFile(name) {
    const path = join(this.dataFolder, name);
    return existsSync(path) ? JSON.parse(readFileSync(path, 'utf8')) : {};
  }

  screenshot(path, id = 'root') {
    execFileSync('import', ['-window', id, path], { env: this.env, stdio: 'ignore' });
  }

  async stop() {
    await this.stopChildren();
    // Web processes of the app may still be closing their cache files.
    rmSync(this.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }

  async stopChildren() {
    for (const child of this.children.splice(0).reverse()) {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        await Promise.race([new Promise((resolve) => child.once('exit', resolve)), sleep(3000)]);
        if (child.exitCode === null && child.signalCode === null) {
          child.kill('SIGKILL');
        }
      }
    }
  }
}
