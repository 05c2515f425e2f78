import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { calls, layoutProblems, setUp, shot, sparkOverFill } from "./harness.mjs";

let h;
before(async () => {
  h = await setUp();
});
after(() => h?.tearDown());
beforeEach(() => h.reset());

const status = (page) => page.locator(".status");
const button = (page, name) => page.getByRole("button", { name, exact: true });

async function expectFits(page, name) {
  assert.deepEqual(await layoutProblems(page), [], `${name} fits the window`);
  await shot(page, name);
}

async function waitForStatus(page, text) {
  await page.waitForFunction((t) => document.querySelector(".status")?.textContent === t, text, { timeout: 8000 });
}

describe("main panel", () => {
  it("signs in through the browser, shows usage, installs and restarts, clears and signs out", async () => {
    const page = await h.open();
    await page.getByText("授权后自动写入本机 Codex 配置").waitFor();
    const paint = await page.evaluate(() => performance.getEntriesByName("first-contentful-paint")[0]?.startTime);
    console.log(`main panel first contentful paint: ${Math.round(paint)} ms`);
    assert.equal(await page.title(), "Lumora");
    assert.equal(await page.getAttribute("html", "lang"), "zh-CN");
    await expectFits(page, "main-signed-out");

    await button(page, "一键授权登录").click();
    await waitForStatus(page, "请在浏览器完成登录并授权…");
    assert.equal(await button(page, "等待授权…").isDisabled(), true);
    await expectFits(page, "main-waiting");

    // The user confirms in the browser: the real device page of the stand-in.
    const [{ url }] = await calls(page, "opener.open_url");
    assert.ok(url.startsWith(h.stand.url + "/device?ticket="), url);
    const browserTab = await h.browser.newPage();
    await browserTab.goto(url);
    await browserTab.getByRole("button", { name: "确认授权" }).click();
    await browserTab.locator("#done").waitFor();
    await browserTab.close();

    // With a plan, sign-in applies and restarts Codex without asking.
    await waitForStatus(page, "已重启 Codex · 已注入 3 个模型");
    const [key] = await page.evaluate(() => [window.__bridge.store.apiKey]);
    assert.match(key, /^sk-lumora-/);
    const [apply] = await calls(page, "apply_codex_config");
    assert.equal(apply.apiBase, h.stand.url);
    assert.deepEqual(apply.models.map((m) => m.slug), ["gpt-5.2-codex", "gpt-5.2", "gpt-5-mini"]);
    await page.getByText("Pro 月卡").waitFor();
    assert.equal(await page.locator(".plan-tag").textContent(), "月付");
    assert.equal(await page.locator(".plan-ends").textContent(), "至 2027-01-15");
    assert.equal(await page.locator(".balance").textContent(), "3.8M");
    assert.equal(await page.locator(".summary .percent").textContent(), "75%");
    assert.equal(await page.locator(".meta").textContent(), "本周已用 1.3M / 周额度 5M · Codex 已接入");
    assert.equal(await page.getByRole("progressbar").getAttribute("aria-label"), "本周剩余 75%");
    await expectFits(page, "main-signed-in");

    await button(page, "刷新").click();
    await waitForStatus(page, "已同步用量");
    await button(page, "安装").click();
    await page.getByRole("dialog", { name: "安装成功" }).waitFor();
    for (const name of ["刷新", "购买", "退出", "安装", "清除配置"]) assert.equal(await button(page, name).isDisabled(), true, name);
    await expectFits(page, "main-install-dialog");
    await button(page, "重启").click();
    await page.getByRole("button", { name: "重启中…" }).waitFor();
    await waitForStatus(page, "已重启 Codex · 已注入 3 个模型");
    assert.equal(await page.getByRole("dialog").count(), 0);
    assert.equal((await calls(page, "restart_codex")).length, 2);

    await button(page, "清除配置").click();
    await waitForStatus(page, "已清除 Codex 配置（已还原备份）");
    assert.match(await page.locator(".meta").textContent(), /Codex 未接入$/);

    await button(page, "安装").click();
    await button(page, "稍后").click();
    await waitForStatus(page, "已安装 Codex 配置 · 请手动重启 Codex 使配置生效 · 已注入 3 个模型");

    await button(page, "退出").click();
    await waitForStatus(page, "已退出桌面会话（Codex 配置仍保留，可用「清除配置」移除）");
    await page.getByText("未登录").waitFor();
    assert.equal(await page.evaluate(() => "apiKey" in window.__bridge.store), false);
    // Codex stays configured, so clearing is still offered.
    assert.equal(await button(page, "清除配置").isVisible(), true);
    assert.equal(await status(page).getAttribute("title"), "已退出桌面会话（Codex 配置仍保留，可用「清除配置」移除）");
    await expectFits(page, "main-signed-out-configured");
    assert.deepEqual(page.errors, []);
  });

  it("offers nothing until the stored key is read, then goes straight to the signed-in view", async () => {
    const page = await h.open({ store: { apiKey: "sk-lumora-demo" }, hold: ["store.get"] });
    await page.locator(".main-panel").waitFor();
    await page.waitForTimeout(200);
    assert.equal(await page.locator(".actions button").count(), 0);
    assert.equal(await page.getByText("未登录").count(), 0);
    await expectFits(page, "main-reading-key");
    await page.evaluate(() => {
      // record every action button the panel shows from here on
      window.__labels = new Set();
      new MutationObserver(() => document.querySelectorAll(".actions button").forEach((b) => window.__labels.add(b.textContent))).observe(document.body, { subtree: true, childList: true, characterData: true });
      window.__bridge.release("store.get");
    });
    await waitForStatus(page, "已重启 Codex");
    const labels = await page.evaluate(() => [...window.__labels]);
    assert.ok(!labels.includes("一键授权登录"), labels.join());
    assert.ok(labels.includes("刷新"), labels.join());
  });

  it("a cancel while the browser is opening stays cancelled", async () => {
    const page = await h.open({ hold: ["opener.open_url"] });
    await button(page, "一键授权登录").click();
    await waitForStatus(page, "打开浏览器授权…");
    await page.waitForFunction(() => window.__bridge.calls.some((c) => c.command === "opener.open_url"));
    await button(page, "取消").click();
    await waitForStatus(page, "已取消授权，可重新登录");
    await page.evaluate(() => window.__bridge.release("opener.open_url"));
    await page.waitForTimeout(2500);
    assert.equal(await status(page).textContent(), "已取消授权，可重新登录");
    assert.equal(await button(page, "一键授权登录").isEnabled(), true);
    const state = await (await fetch(`${h.stand.url}/__control/state`)).json();
    assert.deepEqual(state.tickets.map((t) => t.status), ["cancelled"]);
  });

  it("a tray install during the dialog's restart waits for its own dialog", async () => {
    await h.control({ plan: null });
    const page = await h.open({ store: { apiKey: "sk-lumora-demo" }, hold: ["restart_codex"] });
    await page.getByText("暂无订阅").waitFor();
    await button(page, "安装").click();
    await button(page, "重启").click();
    await page.evaluate(() => window.__bridge.emit("codex-config-installed"));
    assert.equal(await page.getByRole("button", { name: "重启中…" }).isDisabled(), true);
    await page.evaluate(() => window.__bridge.release("restart_codex"));
    await waitForStatus(page, "已重启 Codex · 已注入 3 个模型");
    await page.getByRole("dialog", { name: "安装成功" }).waitFor();
    assert.equal(await button(page, "重启").isEnabled(), true);
    await button(page, "稍后").click();
    await waitForStatus(page, "已安装 Codex 配置 · 请手动重启 Codex 使配置生效");
    assert.equal(await page.getByRole("dialog").count(), 0);
    assert.equal(await button(page, "安装").isEnabled(), true);
    assert.equal((await calls(page, "restart_codex")).length, 1);
  });

  it("shows the ticket outcomes the service reports and stays usable", async () => {
    for (const [outcome, text] of [
      ["cancelled", "授权已取消，可重新登录"],
      ["expired", "授权已取消，可重新登录"],
      ["consumed", "凭证已被领取，请重新点「一键授权登录」"],
      ["no-key", "领取凭证失败"],
    ]) {
      await h.control({ ticketOutcome: outcome });
      const page = await h.open();
      await button(page, "一键授权登录").click();
      await waitForStatus(page, text);
      assert.equal(await button(page, "一键授权登录").isEnabled(), true, outcome);
      await page.context().close();
    }
  });

  it("cancels a sign-in while waiting", async () => {
    const page = await h.open();
    await button(page, "一键授权登录").click();
    await waitForStatus(page, "请在浏览器完成登录并授权…");
    await button(page, "取消").click();
    await waitForStatus(page, "已取消授权，可重新登录");
    // The panel is handed back at once; the cancel request reaches the service after.
    let ticket;
    for (let tries = 0; tries < 80 && ticket?.status !== "cancelled"; tries += 1) {
      if (tries) await page.waitForTimeout(50);
      [ticket] = (await (await fetch(`${h.stand.url}/__control/state`)).json()).tickets;
    }
    assert.equal(ticket.status, "cancelled");
    await page.waitForTimeout(2300);
    assert.equal(await status(page).textContent(), "已取消授权，可重新登录");
    assert.equal(await button(page, "一键授权登录").isEnabled(), true);
  });

  for (const [name, patch, text] of [
    ["an error text", { faults: { usage: { status: 503, error: "服务维护中，请稍后" } } }, "服务维护中，请稍后"],
    ["no error text", { faults: { usage: { status: 500 } } }, "用量查询失败"],
    ["a body that is not JSON", { faults: { usage: "not-json" } }, /JSON/],
    ["a dropped connection", { faults: { usage: "drop" } }, "Failed to fetch"],
  ]) {
    it(`reports a usage failure with ${name}`, async () => {
      await h.control(patch);
      const page = await h.open({ store: { apiKey: "sk-lumora-demo" } });
      await page.waitForFunction(() => document.querySelector(".status")?.textContent !== "");
      const shown = await status(page).textContent();
      if (text instanceof RegExp) assert.match(shown, text);
      else assert.equal(shown, text);
      assert.equal(await page.getByText("同步用量中…").isVisible(), true);
      assert.equal(await button(page, "刷新").isEnabled(), true);
      await h.control({ faults: {} });
      await button(page, "刷新").click();
      await waitForStatus(page, "已同步用量");
      await page.context().close();
    });
  }

  it("opens the purchase page, and falls back when the bridge fails", async () => {
    await h.control({ plan: null });
    const page = await h.open({ store: { apiKey: "sk-lumora-demo" } });
    await page.getByText("暂无订阅").waitFor();
    await button(page, "购买").click();
    await waitForStatus(page, "已打开浏览器购买页");
    const [{ url }] = await calls(page, "opener.open_url");
    assert.match(url, new RegExp(`^${h.stand.url}/user/plans\\?session=`));
    await h.control({ faults: { bridge: { status: 500 } } });
    await button(page, "购买").click();
    await waitForStatus(page, "创建购买链接失败");
    assert.equal((await calls(page, "opener.open_url"))[1].url, `${h.stand.url}/user/plans`);
    await h.control({ faults: { bridge: "drop" } });
    await button(page, "购买").click();
    await waitForStatus(page, "Failed to fetch");
    assert.equal((await calls(page, "opener.open_url")).length, 3);
  });

  it("inserts service texts as text, never as HTML", async () => {
    const evil = '<img src=x onerror="window.__pwned=1">Pro';
    await h.control({ plan: { name: evil, period: "<b>x</b>" }, faults: { bridge: { status: 500, error: "<i>bad</i>" } } });
    const page = await h.open({ store: { apiKey: "sk-lumora-demo" } });
    await waitForStatus(page, "已重启 Codex");
    assert.equal(await page.locator(".plan-name").textContent(), evil);
    assert.equal(await page.locator(".plan-tag").textContent(), "<b>x</b>");
    await button(page, "购买").click();
    await waitForStatus(page, "<i>bad</i>");
    assert.equal(await page.locator("img, b, i").count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
  });

  it("offers updates: forced without 稍后, a failure keeps the dialog", async () => {
    const update = { rid: 3, currentVersion: "0.1.5", version: "0.2.0", date: null, body: null, rawJson: { forceUpdate: true } };
    const page = await h.open({ update, fail: { "updater.download_and_install": "签名校验失败" } });
    const dialog = page.getByRole("dialog", { name: "发现新版本 0.2.0" });
    await dialog.waitFor();
    assert.equal(await dialog.locator(".dialog-body").textContent(), "有可用更新，建议立即安装。");
    assert.equal(await button(page, "稍后").count(), 0);
    await expectFits(page, "main-update-dialog");
    await button(page, "更新").click();
    await waitForStatus(page, "更新失败：签名校验失败");
    assert.equal(await button(page, "更新").isEnabled(), true);
    assert.equal(await dialog.isVisible(), true);
  });

  it("disables the update dialog while the update installs", async () => {
    const update = { rid: 4, currentVersion: "0.1.5", version: "0.2.1", date: null, body: "修复托盘面板\n改进登录", rawJson: {} };
    const page = await h.open({ update, hold: ["updater.download_and_install"] });
    await page.getByRole("dialog", { name: "发现新版本 0.2.1" }).waitFor();
    await button(page, "更新").click();
    await waitForStatus(page, "正在下载更新…");
    assert.equal(await page.getByRole("button", { name: "更新中…" }).isDisabled(), true);
    assert.equal(await button(page, "稍后").isDisabled(), true);
    await expectFits(page, "main-updating");
    await page.evaluate(() => window.__bridge.release("updater.download_and_install"));
    await waitForStatus(page, "更新完成，正在重启…");
    assert.equal((await calls(page, "process.restart")).length, 1);
  });

  it("asks before quitting, over a blurred backdrop; − hides the window", async () => {
    const page = await h.open();
    await page.getByText("授权后自动写入本机 Codex 配置").waitFor();
    await page.getByRole("button", { name: "最小化" }).click();
    assert.deepEqual(await calls(page, "window.hide"), [{}]);
    await page.getByRole("button", { name: "关闭" }).click();
    await page.getByRole("dialog", { name: "退出应用" }).waitFor();
    assert.equal(await page.locator(".overlay").evaluate((el) => getComputedStyle(el).backdropFilter), "blur(2px)");
    await expectFits(page, "main-quit-dialog");
    await button(page, "取消").click();
    assert.equal(await page.getByRole("dialog").count(), 0);
    await page.getByRole("button", { name: "关闭" }).click();
    await button(page, "退出").click();
    await page.getByRole("button", { name: "退出中…" }).waitFor();
    assert.deepEqual(await calls(page, "process.exit"), [{ code: 0 }]);
  });

  it("shows every meter state within the window", async () => {
    const cases = [
      ["ample", { periodUsed: 200_000, periodQuota: 5_000_000, balance: 4_800_000 }, "96%", null],
      ["ok", { periodUsed: 3_000_000, periodQuota: 5_000_000, balance: 2_000_000 }, "40%", null],
      ["low", { periodUsed: 4_000_000, periodQuota: 5_000_000, balance: 1_000_000 }, "20%", "余量偏低"],
      ["critical", { periodUsed: 4_990_000, periodQuota: 5_000_000, balance: 10_000 }, "<1%", "即将用尽"],
      ["empty", { periodUsed: 5_000_000, periodQuota: 5_000_000, balance: 0 }, "0%", "额度已用尽"],
      ["none", { totalUsed: 12_345, balance: 0 }, "—", "暂无周额度"],
    ];
    for (const [state, usage, percent, hint] of cases) {
      await h.control({ usage, plan: state === "none" ? null : undefined });
      const page = await h.open({ store: { apiKey: "sk-lumora-demo" }, applied: true });
      await page.locator(`.summary.state-${state}`).waitFor();
      assert.equal(await page.locator(".summary .percent").textContent(), percent, state);
      const meta = await page.locator(".meta").textContent();
      if (hint) assert.ok(meta.startsWith(`${hint} · 本周已用 `), meta);
      else assert.ok(meta.startsWith("本周已用 "), meta);
      if (state === "critical") assert.deepEqual(await sparkOverFill(page), { fillWidth: 6, overlap: 0 });
      await expectFits(page, `main-meter-${state}`);
      await page.context().close();
    }
  });
});

describe("background refresh", () => {
  it("a failed refresh dims the figures with their time; a success clears it", async () => {
    await h.control({ plan: null });
    const fetched = Date.parse("2026-12-07T06:05:00Z");
    const page = await h.open({ store: { apiKey: "sk-lumora-demo" }, clock: fetched, timezoneId: "Asia/Shanghai" });
    await waitForStatus(page, "已同步用量");
    await page.clock.pauseAt(fetched + 30_000);
    await h.control({ faults: { usage: { status: 503, error: "服务维护中" } } });
    const failed = page.waitForResponse((r) => r.status() === 503);
    await page.clock.runFor("10:31");
    await failed;
    await page.locator(".usage-block.stale .fetched-at").waitFor();
    assert.equal(await page.locator(".fetched-at").textContent(), "更新于 14:05");
    assert.equal(await page.locator(".balance").textContent(), "3.8M");
    assert.equal(await page.locator(".summary .percent").evaluate((el) => getComputedStyle(el).opacity), "0.5");
    // a background refresh leaves the status line to the user
    assert.equal(await status(page).textContent(), "已同步用量");
    await expectFits(page, "main-stale");
    await h.control({ faults: {} });
    await button(page, "刷新").click();
    await waitForStatus(page, "已同步用量");
    await page.waitForFunction(() => !document.querySelector(".stale, .fetched-at"));
    assert.deepEqual(page.errors, []);
  });

  it("adds the pace line after two hours of rising use", async () => {
    await h.control({ plan: null, usage: { periodUsed: 1_000_000, periodQuota: 5_000_000, balance: 4_000_000 } });
    const start = Date.parse("2026-12-07T06:00:00Z");
    const page = await h.open({ store: { apiKey: "sk-lumora-demo" }, clock: start });
    await waitForStatus(page, "已同步用量");
    await page.clock.pauseAt(start + 30_000);
    await page.clock.runFor("01:00:00");
    assert.equal(await page.locator(".pace").count(), 0);
    // 2M more in about two hours, 2M left: about two hours to go
    await h.control({ usage: { periodUsed: 3_000_000, periodQuota: 5_000_000, balance: 2_000_000 } });
    await page.clock.runFor("01:10:00");
    await page.locator(".pace").waitFor();
    assert.equal(await page.locator(".pace").textContent(), "按当前速度约 2 小时后用尽");
    await expectFits(page, "main-pace");
    assert.deepEqual(page.errors, []);
  });

  it("waits as long as a 429's Retry-After asks, read across origins", async () => {
    await h.control({ plan: null });
    const start = Date.parse("2026-12-07T09:00:00Z");
    const page = await h.open({ store: { apiKey: "sk-lumora-demo" }, clock: start });
    const usageRequests = [];
    page.on("request", (r) => {
      if (new URL(r.url()).pathname === "/api/codex/usage") usageRequests.push(r);
    });
    await waitForStatus(page, "已同步用量");
    usageRequests.length = 0;
    await page.clock.pauseAt(start + 60_000);
    // the service asks for 45 minutes; a failure alone would wait about 20
    await h.control({ faults: { usage: { status: 429, error: "请求过于频繁", retryAfter: 2700 } } });
    const limited = page.waitForResponse((r) => r.status() === 429);
    await page.clock.runFor("10:31");
    await limited;
    assert.equal(usageRequests.length, 1);
    await h.control({ faults: {} });
    // the page reads the reply and plans its next refresh on its own time
    await page.waitForTimeout(300);
    await page.clock.runFor("44:00");
    await page.waitForTimeout(300);
    assert.equal(usageRequests.length, 1, "nothing is asked before Retry-After");
    const next = page.waitForResponse((r) => new URL(r.url()).pathname === "/api/codex/usage");
    await page.clock.runFor("02:00");
    assert.equal((await next).status(), 200);
    assert.equal(usageRequests.length, 2);
    assert.deepEqual(page.errors, []);
  });
});
