// Pairing against hostile machines on the LAN (namespaces of
// scripts/ag_ortami): a machine in the middle that relays a pairing from A
// to B with keys of its own, a listener that saw an enrolment with a code
// and replays it, and peers of the old handshake form. C's namespace holds
// the hostile helper (es_araci.mjs); A and B run the real program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  yerlesim, makine, veriKlasoru, klasorSil, kosulBekle, nsBetik, PORT,
} from './ortam.mjs';

const ag = yerlesim();
const A = makine('A', ag.makineler.a, veriKlasoru('a'));
const B = makine('B', ag.makineler.b, veriKlasoru('b'));
const C = ag.makineler.c;
const ESKI = 'Karşı taraf eski sürüm: iki bilgisayarı da aynı sürüme güncelleyin';
const ADIM_SURESI = 60000;
let yardimci = null;

before(async () => {
  await Promise.all([A, B].map((m) => m.baslat()));
  for (const m of [A, B]) {
    await m.giris();
    m.id = (await m.cihazlar()).kendi;
  }
}, { timeout: ADIM_SURESI });

after(async () => {
  if (yardimci) yardimci.cocuk.kill('SIGKILL');
  await Promise.all([A, B].map((m) => m.durdur()));
  for (const m of [A, B]) klasorSil(m.veri);
});

async function yardimciBaslat(...argumanlar) {
  if (yardimci) {
    yardimci.cocuk.kill('SIGKILL');
    await yardimci.sonuc;
  }
  yardimci = nsBetik(C.ns, 'es_araci.mjs', argumanlar, { sure: 50000 });
  await kosulBekle(() => yardimci.cikti().startsWith('hazir\n'), { ne: 'C agindaki yardimci', son: () => yardimci.cikti() });
}
const satirlar = () => yardimci.cikti().split('\n').slice(1).filter(Boolean).map((s) => JSON.parse(s));
const defter = async (m) => (await m.al('/api/esler')).json?.makineler || [];

test('araci: ortadaki makine A ile B\'ye ayni kodu gosteremez, B\'ye istek bile dusmez', { timeout: ADIM_SURESI }, async (t) => {
  await yardimciBaslat('araci', `${B.ip}:${PORT}`, B.id);
  const bas = await A.gonder('/api/es/baslat', { adres: `${C.ip}:${PORT}` });
  assert.equal(bas.json?.tamam, true, `A /api/es/baslat: ${bas.metin}`);
  const [s] = await kosulBekle(() => satirlar().length && satirlar(), { ne: 'aracinin sonucu', son: () => yardimci.cikti() });
  assert.equal(s.kodA, bas.json.kod, 'A, aracinin bildigi kodu gosterir');
  // One chance in 10,000 per try that the codes meet: that is the bound the
  // code gives, not a fault, and what follows does not hold then.
  if (s.eslesen) return t.skip('the codes met by chance (one in 10,000 per try)');
  // B lets one address walk away from two handshakes a minute, no more.
  assert.deepEqual([s.acilan, s.reddedilen], [2, 3], JSON.stringify(s));
  // Otherwise the person at B has nothing to approve.
  const bekleyen = (await B.al('/api/eslesme')).json?.bekleyen || [];
  assert.deepEqual(bekleyen, [], 'B onay listesi bos olmali');
  assert.deepEqual(await defter(A), []);
  assert.deepEqual(await defter(B), []);
});

test('katilim: dinlenen --katil tekrarlanamaz, var olan kimlikle eslesemez', { timeout: ADIM_SURESI }, async () => {
  const k = await A.gonder('/api/katilim', { sure: 600, adet: 3 });
  const kod = k.json.durum.kod;
  await yardimciBaslat('dinleyici', `${A.ip}:${PORT}`);
  await B.durdur();
  await B.baslat(['--katil', `${kod}@${C.ip}:${PORT}`]);
  assert.match(B.cikti, / {2}\+ Katilim tamam: Makine A ile eslesildi\n/, `B konsolu:\n${B.cikti}`);
  await B.giris();
  const gorulen = satirlar();
  const ilk = gorulen.find((g) => g.yol === '/api/es/iste');
  const acikla = gorulen.find((g) => g.yol === '/api/es/acikla');
  assert.ok(ilk && acikla, yardimci.cikti());
  const tel = JSON.stringify(gorulen);
  for (const parca of kod.split('-')) assert.ok(!tel.includes(parca), `kod telde gorunmemeli: ${tel}`);
  const once = (await defter(A)).find((m) => m.id === B.id);
  assert.ok(once, 'A defterinde B');
  assert.equal((await A.al('/api/katilim')).json?.kalan, 2);

  // The listener, from its own address, replays the two steps it heard.
  const kendi = (yol, govde) => fetch(`http://${A.ip}:${PORT}${yol}`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(govde),
  }).then(async (y) => ({ durum: y.status, json: await y.json() }));
  const yeni = await kendi('/api/es/iste', ilk.govde);
  assert.equal(yeni.durum, 200);
  const tekrar = await kendi('/api/es/acikla', { ...acikla.govde, id: yeni.json.id });
  assert.equal(tekrar.durum, 409, JSON.stringify(tekrar.json));
  assert.match(tekrar.json.mesaj, /zaten var/);
  const ayni = await kendi('/api/es/acikla', acikla.govde);
  assert.equal(ayni.durum, 400, JSON.stringify(ayni.json));

  assert.deepEqual((await defter(A)).find((m) => m.id === B.id), once, 'A defterindeki B kaydi degismemeli');
  assert.equal((await A.al('/api/katilim')).json?.kalan, 2, 'tekrar kullanim harcamamali');
  assert.deepEqual((await A.al('/api/eslesme')).json?.bekleyen, []);
});

test('eski bicim: iki yonde de acik mesajla durur', { timeout: ADIM_SURESI }, async () => {
  // An old requester sends its key in step one.
  const y = await fetch(`http://${A.ip}:${PORT}/api/es/iste`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ id: 'eskimakine1', ad: 'Eski', port: PORT, ac: 'A'.repeat(43), katilim: '' }),
  });
  assert.deepEqual(await y.json(), { tamam: false, mesaj: ESKI, hata: ESKI });
  assert.match(A.cikti, / {2}! Eski surum eslestirme istegi: /);
  // An old approver refuses a step one without a key.
  await yardimciBaslat('eski');
  const bas = await A.gonder('/api/es/baslat', { adres: `${C.ip}:${PORT}` });
  assert.equal(bas.durum, 502);
  assert.equal(bas.json?.mesaj, ESKI);
});
