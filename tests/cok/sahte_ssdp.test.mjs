// A forged SSDP answer on a LAN of namespaces: a device that hears the
// multicast search answers it with a router's address as its source and a
// LOCATION that carries a command in its query, or that points at another
// host. The router speaks no SSDP, so it never answers the unicast search
// that follows, and it gets no request at all; the TV, which answers that
// search itself, still has its description fetched.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { nsBetik } from './ortam.mjs';
import { kur, kaldir, taraVeBekle } from './tarama_ortami.mjs';

const YONLENDIRICI_IP = '10.84.0.5';

let o;
const ek = [];
before(async () => {
  o = await kur(8530);
  const c = o.ag.makineler.c, b = o.ag.makineler.b;
  execFileSync('ip', ['-n', c.ns, 'addr', 'add', `${YONLENDIRICI_IP}/24`, 'dev', 'eth0']);
  const baslat = async (ns, arg) => {
    const betik = nsBetik(ns, 'cihaz_benzet.mjs', arg, { sure: 300000 });
    ek.push(betik);
    const t0 = Date.now();
    while (!betik.cikti().includes('hazir')) {
      if (Date.now() - t0 > 10000) throw new Error(`${arg[0]}: hazir olmadi`);
      await new Promise((r) => setTimeout(r, 50));
    }
    return betik;
  };
  o.yonlendirici = await baslat(c.ns, ['yonlendirici', YONLENDIRICI_IP, '300']);
  // The forger lives beside the printer and answers as the router: a
  // command in the query or the fragment, a description on another host.
  o.sahte = await baslat(c.ns, ['sahte', YONLENDIRICI_IP, '300', c.ip,
    `http://${YONLENDIRICI_IP}/cgi-bin/admin?action=factory_reset`,
    `http://${YONLENDIRICI_IP}/x#?action=factory_reset`,
    `http://${b.ip}:8008/tanim.xml`]);
}, { timeout: 60000 });
after(async () => {
  for (const b of ek) b.cocuk.kill('SIGKILL');
  try {
    if (o) execFileSync('ip', ['-n', o.ag.makineler.c.ns, 'addr', 'del', `${YONLENDIRICI_IP}/24`, 'dev', 'eth0']);
  } catch { /* the namespace is removed at the end anyway */ }
  await kaldir(o);
});

test('sahte SSDP yaniti istek yaptirmaz', { timeout: 90000 }, async () => {
  const { liste } = await taraVeBekle(o.A);
  const ozet = JSON.stringify(liste, null, 1);
  const tv = liste.cihazlar.find((c) => c.ip === o.ag.makineler.b.ip);
  assert.ok(tv, ozet);
  assert.equal(tv.gorunen, 'Salon TV');  // the genuine answer's description came
  assert.ok(liste.cihazlar.some((c) => c.ip === YONLENDIRICI_IP), ozet);  // listed, as any answer is
  assert.equal(o.yonlendirici.cikti().includes('istek'), false, o.yonlendirici.cikti());
  assert.ok(!o.A.cikti.includes('factory_reset'), o.A.kuyruk ? o.A.kuyruk() : '');
});
