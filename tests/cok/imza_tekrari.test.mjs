// A signed request caught on the wire, as an attacker on the LAN would use
// it: sent again to the same machine, to another machine that shares the
// secret, or with its query changed, it opens nothing. B and C share one
// network key; the test signs like a machine holding it would, once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, createHmac, randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { yerlesim, makine, veriKlasoru, klasorSil } from './ortam.mjs';

const ag = yerlesim();
const B = makine('B', ag.makineler.b, veriKlasoru('b'));
const C = makine('C', ag.makineler.c, veriKlasoru('c'));
let anahtar = '';

before(async () => {
  await B.baslat();
  anahtar = JSON.parse(readFileSync(join(B.veri, 'morvanta', 'ayarlar.json'), 'utf8')).ag_anahtari;
  assert.ok(anahtar, 'B ag anahtari');
  // C is of the same installation: the same network key.
  mkdirSync(join(C.veri, 'morvanta'), { recursive: true });
  writeFileSync(join(C.veri, 'morvanta', 'ayarlar.json'), JSON.stringify({ ag_anahtari: anahtar }));
  await C.baslat();
  for (const m of [B, C]) m.id = (await m.al('/saglik')).json.id;
  assert.notEqual(B.id, C.id);
}, { timeout: 60000 });

after(async () => {
  await Promise.all([B.durdur(), C.durdur()]);
  for (const m of [B, C]) klasorSil(m.veri);
});

// The signature header of this version over method, target, recipient and body.
function imzala(yontem, hedef, alici, govde = '') {
  const t = String(Math.floor(Date.now() / 1000));
  const n = randomBytes(12).toString('hex');
  const ozet = createHash('sha256').update(govde).digest('hex');
  const mesaj = ['2', t, n, yontem, hedef, alici, ozet].map((p) => `${Buffer.byteLength(p)}:${p}|`).join('');
  return `s=2,t=${t},n=${n},v=${createHmac('sha256', anahtar).update(mesaj).digest('hex').slice(0, 32)}`;
}

async function gonder(m, hedef, imza) {
  const y = await fetch(m.adres + hedef, { headers: { 'X-Ekran-Imza': imza }, signal: AbortSignal.timeout(10000) });
  return { durum: y.status, metin: await y.text() };
}

test('yakalanan imzali istek tekrarlaninca, baska makineye ya da baska sorguyla gidince 401 alir', async () => {
  const imza = imzala('GET', '/api/yerel', B.id);
  const ilk = await gonder(B, '/api/yerel', imza);
  assert.equal(ilk.durum, 200, ilk.metin);
  for (const [ne, m, hedef] of [
    ['ayni makineye yeniden', B, '/api/yerel'],
    ['ayni anahtari tasiyan baska makineye', C, '/api/yerel'],
  ]) {
    const y = await gonder(m, hedef, imza);
    assert.equal(y.durum, 401, `${ne}: ${y.metin}`);
  }
  // A fresh signature for B, sent with a query it does not cover.
  const sorgulu = await gonder(B, '/api/yerel?x=1', imzala('GET', '/api/yerel', B.id));
  assert.equal(sorgulu.durum, 401, sorgulu.metin);
  // The old form (time, path and body only) gets the clear refusal.
  const eski = await gonder(B, '/api/yerel', `t=${Math.floor(Date.now() / 1000)},v=${'0'.repeat(32)}`);
  assert.equal(eski.durum, 401);
  assert.deepEqual(JSON.parse(eski.metin), { hata: 'imza surumu eski' });
  // The machine it was made for still takes a fresh one.
  assert.equal((await gonder(C, '/api/yerel', imzala('GET', '/api/yerel', C.id))).durum, 200);
});
