import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { TRAY, layoutProblems, setUp, shot, sparkOverFill } from "./harness.mjs";

let h;
before(async () => {
  h = await setUp();
});
after(() => h?.tearDown());
beforeEach(() => h.reset());

const open = (options = {}) => h.open({ windowLabel: "tray-panel", ...options }, TRAY);
const signedIn = { store: { apiKey: "sk-lumora-demo" } };

async function view(page) {
  return {
    title: await page.locator(".tray-title").textContent(),
    body: (await page.locator(".tray-empty").count()) ? await page.locator(".tray-empty").textContent() : null,
  };
}

async function expectFits(page, name) {
  assert.deepEqual(await layoutProblems(page), [], `${name} fits the window`);
  await shot(page, name);
}

describe("tray panel", () => {
  it("signed out", async () => {
    const page = await open();
    await page.getByText("未登录 · 打开主窗口授权").waitFor();
    assert.deepEqual(await view(page), { title: "Lumora", body: "未登录 · 打开主窗口授权" });
    assert.equal(await page.locator("button").count(), 0);
    await expectFits(page, "tray-signed-out");
  });

  it("loading, then usage, reloaded on every tray-usage-refresh", async () => {
    await h.control({ delays: { usage: 1500 } });
    const page = await open(signedIn);
    await page.getByText("同步中…").waitFor();
    assert.deepEqual(await view(page), { title: "本周用量", body: "同步中…" });
    await expectFits(page, "tray-loading");
    await page.locator(".tray-figure").waitFor();
    assert.deepEqual(await view(page), { title: "Pro 月卡", body: null });
    assert.equal(await page.locator(".tray-figure").textContent(), "3.8M");
    assert.equal(await page.locator(".tray-meta").textContent(), "已用 1.3M / 5M");
    assert.equal(await page.locator(".tray-head .percent").textContent(), "75%");
    await expectFits(page, "tray-usage");

    await h.control({ delays: {}, usage: { periodQuota: 5_000_000, balance: 100_000, periodUsed: 4_900_000 } });
    await page.evaluate(() => window.__bridge.emit("tray-usage-refresh"));
    await page.locator(".tray-meta.hint").waitFor();
    assert.equal(await page.locator(".tray-meta").textContent(), "即将用尽");
    assert.deepEqual(await sparkOverFill(page), { fillWidth: 6, overlap: 0 });
    await expectFits(page, "tray-critical");

    // signed out in the main panel: the next showing reads no key
    await page.evaluate(() => delete window.__bridge.store.apiKey);
    await page.evaluate(() => window.__bridge.emit("tray-usage-refresh"));
    await page.getByText("未登录 · 打开主窗口授权").waitFor();
    assert.equal(await page.evaluate(() => window.__bridge.calls.some((c) => c.command === "store.set")), false);
  });

  it("old figures look old: dimmed with their time after two refresh periods or a failure", async () => {
    // 14:05 in the page's time zone
    const fetched = Date.parse("2026-12-07T06:05:00Z");
    const page = await open({ ...signedIn, clock: fetched, timezoneId: "Asia/Shanghai" });
    await page.locator(".tray-figure").waitFor();
    await page.clock.pauseAt(fetched + 30_000);
    assert.equal(await page.locator(".stale, .fetched-at").count(), 0);
    // the panel was not shown for 20 minutes: time alone makes the figures old
    await page.clock.runFor("19:00");
    assert.equal(await page.locator(".fetched-at").count(), 0);
    await page.clock.runFor("01:00");
    await page.locator(".tray-usage.stale .fetched-at").waitFor();
    assert.equal(await page.locator(".fetched-at").textContent(), "更新于 14:05");
    assert.equal(await page.locator(".tray-figure").evaluate((el) => getComputedStyle(el).opacity), "0.5");
    await expectFits(page, "tray-stale");

    // a reload that succeeds makes them fresh
    await page.evaluate(() => window.__bridge.emit("tray-usage-refresh"));
    await page.waitForFunction(() => !document.querySelector(".fetched-at"));
    // one that fails keeps the figures, marked with the last success
    await h.control({ faults: { usage: { status: 503 } } });
    await page.evaluate(() => window.__bridge.emit("tray-usage-refresh"));
    await page.locator(".fetched-at").waitFor();
    assert.equal(await page.locator(".fetched-at").textContent(), "更新于 14:25");
    assert.equal(await page.locator(".tray-figure").textContent(), "3.8M");
    assert.deepEqual(page.errors, []);
  });

  it("a first load that fails shows the error; a later failure keeps the figures", async () => {
    await h.control({ faults: { usage: { status: 502, error: "上游超时" } } });
    const page = await open(signedIn);
    await page.getByText("上游超时").waitFor();
    assert.deepEqual(await view(page), { title: "本周用量", body: "上游超时" });
    await expectFits(page, "tray-error");

    await h.control({ faults: {}, plan: { period: "MONTHLY" } });
    await page.evaluate(() => window.__bridge.emit("tray-usage-refresh"));
    await page.locator(".tray-figure").waitFor();
    assert.equal(await page.locator(".tray-title").textContent(), "暂无订阅");
    await h.control({ faults: { usage: "drop" } });
    await page.evaluate(() => window.__bridge.emit("tray-usage-refresh"));
    await page.waitForTimeout(300);
    assert.equal(await page.locator(".tray-figure").textContent(), "3.8M");
    assert.equal(await page.getByText("Failed to fetch").count(), 0);
  });

  it("an error text uses two lines, then an ellipsis", async () => {
    const long = "上游服务暂时不可用，请稍后再试；如果问题持续出现，请联系客服并附上时间与账号信息以便排查";
    for (const [name, fault, expected, cut] of [
      ["a long service text", { status: 502, error: long }, long, true],
      ["a body that is not JSON", "not-json", /JSON/, false],
    ]) {
      await h.control({ faults: { usage: fault } });
      const page = await open(signedIn);
      const body = page.locator(".tray-empty");
      await page.waitForFunction(() => !["同步中…", "未登录 · 打开主窗口授权"].includes(document.querySelector(".tray-empty")?.textContent));
      const text = await body.textContent();
      if (expected instanceof RegExp) assert.match(text, expected, name);
      else assert.equal(text, expected, name);
      const box = await body.evaluate((el) => ({ lines: Math.round(el.clientHeight / parseFloat(getComputedStyle(el).lineHeight)), cut: el.scrollHeight > el.clientHeight }));
      assert.deepEqual(box, { lines: 2, cut }, name);
      await expectFits(page, `tray-error-${fault === "not-json" ? "json" : "long"}`);
      await page.context().close();
    }
  });

  it("no data, and the empty allowance", async () => {
    await h.control({ usage: null });
    const page = await open(signedIn);
    await page.getByText("暂无数据").waitFor();
    await expectFits(page, "tray-no-data");

    await h.control({ usage: { periodQuota: 5_000_000, balance: 0, periodUsed: 5_000_000 } });
    await page.evaluate(() => window.__bridge.emit("tray-usage-refresh"));
    await page.locator(".tray-meta.hint.state-empty").waitFor();
    assert.equal(await page.locator(".tray-meta").textContent(), "额度已用尽");
    const red = await page.locator(".tray-figure").evaluate((el) => getComputedStyle(el).color);
    assert.equal(red, "rgb(209, 43, 31)");
    await expectFits(page, "tray-empty");
  });

  it("the empty state's percentage glows red and pulses unless reduced motion is asked for", async () => {
    await h.control({ usage: { periodQuota: 5_000_000, balance: 0, periodUsed: 5_000_000 } });
    for (const reducedMotion of ["no-preference", "reduce"]) {
      const moving = reducedMotion === "no-preference";
      const page = await open({ ...signedIn, reducedMotion });
      await page.locator(".meter.state-empty").waitFor();
      // The pulse is drawn by the page's clock through a property around
      // the meter, not by endless web animations (which would keep the engine
      // drawing at the display's rate).
      const look = () =>
        page.evaluate(() => {
          const style = getComputedStyle(document.querySelector(".tray-head .percent"));
          return {
            text: document.querySelector(".tray-head .percent").textContent,
            color: style.color,
            glow: style.textShadow.includes("rgba(209, 43, 31"),
            opacity: Number(style.opacity),
            pulse: document.querySelector(".meter").parentElement.style.getPropertyValue("--empty-bolt"),
            flash: getComputedStyle(document.querySelector(".meter-track"), "::after").transform,
            endless: document.getAnimations().filter((a) => a.effect.getTiming().iterations === Infinity).length,
          };
        });
      const first = await look();
      await page.waitForTimeout(700);
      const later = await look();
      for (const seen of [first, later]) {
        assert.deepEqual(
          { text: seen.text, color: seen.color, glow: seen.glow, endless: seen.endless },
          { text: "0%", color: "rgb(209, 43, 31)", glow: true, endless: 0 },
          reducedMotion,
        );
      }
      if (moving) {
        assert.notEqual(later.pulse, first.pulse, "the clock moves the pulse");
        assert.ok(Math.abs(later.opacity - (1 - 0.45 * Number(later.pulse))) < 0.01, `opacity ${later.opacity} at ${later.pulse}`);
        assert.notEqual(later.flash, first.flash, "the flash sweeps");
      } else {
        assert.deepEqual([first.pulse, later.pulse], ["", ""], "no clock under reduced motion");
        assert.deepEqual([first.opacity, later.opacity], [1, 1]);
      }
      await page.context().close();
    }
  });
});
