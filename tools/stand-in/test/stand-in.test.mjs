import assert from "node:assert/strict";
import { after, before, beforeEach, describe, it } from "node:test";
import { start } from "../server.mjs";

let stand;
const api = (path, init = {}) => fetch(stand.url + path, init);
const json = async (path, init) => {
  const res = await api(path, init);
  return { status: res.status, headers: res.headers, body: await res.json() };
};
const post = (body) => ({ method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
const control = (patch) => api("/__control/scenario", post(patch)).then((r) => r.json());

before(async () => {
  stand = await start({ port: 0 });
});
after(() => stand.close());
beforeEach(() => api("/__control/reset", post({})));

describe("sign-in tickets", () => {
  it("pending until the device page confirms, then one claim issues a working key", async () => {
    const { body } = await json("/api/codex/auth/wechat/ticket", post({ client: "desktop" }));
    const { ticketId, deviceUrl } = body.data;
    assert.match(deviceUrl, new RegExp(`^${stand.url}/device\\?ticket=${ticketId}$`));
    assert.equal((await json(`/api/codex/auth/wechat/ticket/${ticketId}`)).body.data.status, "pending");
    const page = await (await api(`/device?ticket=${ticketId}`)).text();
    assert.match(page, /确认授权/);
    const confirm = await api("/device/confirm", {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: `ticket=${ticketId}`,
    });
    assert.equal(confirm.status, 200);
    assert.equal((await json(`/api/codex/auth/wechat/ticket/${ticketId}`)).body.data.status, "confirmed");
    const claim = await json(`/api/codex/auth/wechat/ticket/${ticketId}/claim`, { method: "POST" });
    assert.equal(claim.body.data.status, "confirmed");
    const key = claim.body.data.apiKey;
    assert.match(key, /^sk-lumora-/);
    const again = await json(`/api/codex/auth/wechat/ticket/${ticketId}/claim`, { method: "POST" });
    assert.deepEqual(again.body.data, { status: "consumed" });
    const usage = await json("/api/codex/usage", { headers: { "x-api-key": key } });
    assert.equal(usage.status, 200);
    assert.equal(usage.body.data.plan.name, "Pro 月卡");
  });

  it("follows the scenario's outcome", async () => {
    for (const [outcome, poll, claim] of [
      ["cancelled", "cancelled", null],
      ["expired", "expired", null],
      ["consumed", "confirmed", { status: "consumed" }],
      ["no-key", "confirmed", { status: "confirmed" }],
    ]) {
      await control({ ticketOutcome: outcome });
      const id = (await json("/api/codex/auth/wechat/ticket", post({ client: "desktop" }))).body.data.ticketId;
      assert.equal((await json(`/api/codex/auth/wechat/ticket/${id}`)).body.data.status, poll, outcome);
      if (claim) assert.deepEqual((await json(`/api/codex/auth/wechat/ticket/${id}/claim`, { method: "POST" })).body.data, claim);
    }
  });

  it("cancel ends a pending ticket; unknown tickets answer 404 with a text", async () => {
    const id = (await json("/api/codex/auth/wechat/ticket", post({ client: "desktop" }))).body.data.ticketId;
    await api(`/api/codex/auth/wechat/ticket/${id}/cancel`, { method: "POST" });
    assert.equal((await json(`/api/codex/auth/wechat/ticket/${id}`)).body.data.status, "cancelled");
    const unknown = await json("/api/codex/auth/wechat/ticket/nope");
    assert.deepEqual([unknown.status, unknown.body], [404, { data: null, error: "登录凭证不存在" }]);
  });
});

describe("usage, models and purchase", () => {
  it("refuses unknown keys", async () => {
    const res = await json("/api/codex/usage", { headers: { "x-api-key": "sk-wrong" } });
    assert.equal(res.status, 401);
    assert.ok(res.body.error);
  });

  it("answers the scenario's plan, usage and models", async () => {
    await control({ plan: null, usage: { balance: 0, periodQuota: 100 } });
    const usage = await json("/api/codex/usage", { headers: { "x-api-key": "sk-lumora-demo" } });
    assert.deepEqual(usage.body.data, { plan: null, balance: 0, periodQuota: 100 });
    const models = await json("/api/codex/desktop/models", { headers: { "x-api-key": "sk-lumora-demo" } });
    assert.equal(models.body.data.length, 3);
  });

  it("the purchase bridge links a signed-in plans page", async () => {
    const res = await json("/api/codex/auth/browser-bridge", {
      method: "POST",
      headers: { "Content-Type": "application/json", "x-api-key": "sk-lumora-demo" },
      body: JSON.stringify({ next: "/user/plans", client: "desktop-buy" }),
    });
    assert.match(res.body.data.url, new RegExp(`^${stand.url}/user/plans\\?session=`));
    assert.match(await (await fetch(res.body.data.url)).text(), /已登录/);
  });
});

describe("requests the page must send as agreed", () => {
  const key = "sk-lumora-demo";
  const asText = (body, headers = {}) => ({ method: "POST", headers: { "Content-Type": "text/plain", ...headers }, body: JSON.stringify(body) });
  const asJson = (body, headers = {}) => ({ method: "POST", headers: { "Content-Type": "application/json", ...headers }, body: JSON.stringify(body) });
  for (const [name, path, init, status] of [
    ["a ticket asked without the JSON type", "/api/codex/auth/wechat/ticket", asText({ client: "desktop" }), 415],
    ["a ticket for another client", "/api/codex/auth/wechat/ticket", asJson({ client: "web" }), 400],
    ["a purchase link without the JSON type", "/api/codex/auth/browser-bridge", asText({ next: "/user/plans", client: "desktop-buy" }, { "x-api-key": key }), 415],
    ["a purchase link for another client", "/api/codex/auth/browser-bridge", asJson({ next: "/user/plans", client: "desktop" }, { "x-api-key": key }), 400],
    ["a purchase link to another page", "/api/codex/auth/browser-bridge", asJson({ next: "/admin", client: "desktop-buy" }, { "x-api-key": key }), 400],
  ]) {
    it(`refuses ${name}`, async () => {
      const res = await json(path, init);
      assert.equal(res.status, status);
      assert.equal(res.body.data, null);
      assert.ok(res.body.error);
    });
  }
});

describe("scenario controls", () => {
  it("refuse what another web page could send", async () => {
    const evil = { Origin: "https://evil.example" };
    for (const [name, path, init, status] of [
      ["a CORS simple POST (text/plain)", "/__control/scenario", { method: "POST", headers: { "Content-Type": "text/plain" }, body: '{"plan":null}' }, 415],
      ["a form POST", "/__control/reset", { method: "POST", headers: { "Content-Type": "application/x-www-form-urlencoded" }, body: "a=1" }, 415],
      ["a POST without a type", "/__control/scenario", { method: "POST", body: '{"plan":null}' }, 415],
      ["JSON from a foreign origin", "/__control/scenario", { ...post({ plan: null }), headers: { "Content-Type": "application/json", ...evil } }, 403],
      ["JSON from a sandboxed page", "/__control/scenario", { ...post({ plan: null }), headers: { "Content-Type": "application/json", Origin: "null" } }, 403],
      ["a read from a foreign origin", "/__control/state", { headers: evil }, 403],
    ]) {
      const res = await api(path, init);
      assert.equal(res.status, status, name);
    }
    const usage = await json("/api/codex/usage", { headers: { "x-api-key": "sk-lumora-demo" } });
    assert.equal(usage.body.data.plan.name, "Pro 月卡", "the scenario is unchanged");
  });

  it("accept JSON without an Origin or from the stand-in itself", async () => {
    await control({ plan: null });
    const own = await api("/__control/scenario", { ...post({ models: [] }), headers: { "Content-Type": "application/json; charset=utf-8", Origin: stand.url } });
    assert.equal(own.status, 200);
    const usage = await json("/api/codex/usage", { headers: { "x-api-key": "sk-lumora-demo" } });
    assert.equal(usage.body.data.plan, null);
  });
});

describe("faults and CORS", () => {
  const withKey = { headers: { "x-api-key": "sk-lumora-demo" } };

  it("answers an error envelope, a body that is not JSON, or drops the connection", async () => {
    await control({ faults: { usage: { status: 503, error: "维护中" } } });
    assert.deepEqual((await json("/api/codex/usage", withKey)).body, { data: null, error: "维护中" });
    await control({ faults: { usage: "not-json" } });
    await assert.rejects((await api("/api/codex/usage", withKey)).json(), SyntaxError);
    await control({ faults: { usage: "drop" } });
    await assert.rejects(api("/api/codex/usage", withKey));
  });

  it("a rate limit says how long to wait, in a header the page's origin may read", async () => {
    await control({ faults: { usage: { status: 429, error: "请求过于频繁", retryAfter: 1800 } } });
    const res = await api("/api/codex/usage", { headers: { "x-api-key": "sk-lumora-demo", Origin: "lumora://app" } });
    assert.equal(res.status, 429);
    assert.equal(res.headers.get("retry-after"), "1800");
    assert.equal(res.headers.get("access-control-allow-origin"), "lumora://app");
    assert.equal(res.headers.get("access-control-expose-headers"), "Retry-After");
    assert.deepEqual(await res.json(), { data: null, error: "请求过于频繁" });
  });

  it("delays replies", async () => {
    await control({ delays: { models: 150 } });
    const t0 = Date.now();
    await api("/api/codex/desktop/models", withKey);
    assert.ok(Date.now() - t0 >= 140);
  });

  it("allows the page's origins only, with its two headers", async () => {
    for (const [origin, allowed] of [
      ["lumora://app", true],
      ["http://127.0.0.1:5173", true],
      ["http://localhost:4000", true],
      ["https://evil.example", false],
    ]) {
      const res = await api("/api/codex/usage", {
        method: "OPTIONS",
        headers: { Origin: origin, "Access-Control-Request-Method": "GET", "Access-Control-Request-Headers": "x-api-key" },
      });
      assert.equal(res.status, 204);
      assert.equal(res.headers.get("access-control-allow-origin"), allowed ? origin : null, origin);
      assert.equal(res.headers.get("access-control-allow-headers"), "x-api-key, Content-Type");
    }
    const control = await api("/__control/state", { headers: { Origin: "http://127.0.0.1:5173" } });
    assert.equal(control.headers.get("access-control-allow-origin"), null);
  });
});
