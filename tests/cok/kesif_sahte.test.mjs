// A stranger on the LAN (machine C's namespace, no program there) copies
// the network-key fingerprint out of A's announcements and announces itself
// with it: A asks it for a proof of the key and nothing else, signs nothing
// for it, hands it no ticket and lists it as an unpaired machine only.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { yerlesim, makine, veriKlasoru, klasorSil, kosulBekle, nsBetik } from './ortam.mjs';

const ag = yerlesim();
const A = makine('A', ag.makineler.a, veriKlasoru('a'));
const C = ag.makineler.c;

before(async () => {
  await A.baslat();
  await A.giris();
}, { timeout: 60000 });

after(async () => {
  await A.durdur();
  klasorSil(A.veri);
});

test('sahte duyuru: parmak izini kopyalayan yabanci imza, bilet ve eslesme almaz', { timeout: 60000 }, async () => {
  const sahte = nsBetik(C.ns, 'sahte_duyuru.mjs', [A.ip, '8000'], { sure: 30000 });
  await kosulBekle(() => sahte.cikti().includes('hazir'), { ne: 'sahte sunucu hazir', son: sahte.cikti });
  const kart = await kosulBekle(async () => (await A.cihazlar()).cihazlar.find((k) => k.ip === C.ip),
    { ne: `A listesinde ${C.ip}`, sure: 15000 });
  const sonuc = await sahte.sonuc;
  assert.equal(sonuc.kod, 0, sonuc.hata);
  const rapor = JSON.parse(sonuc.cikti.trim().split('\n').pop());
  assert.match(rapor.parmak || '', /^[0-9a-f]{12}$/, 'yabanci parmak izini duydu');

  // Still an unpaired card after the proof failed, with no picture or ticket.
  const son = (await A.cihazlar()).cihazlar.filter((k) => k.ip === C.ip);
  for (const k of [kart, ...son]) {
    assert.equal(k.tip, 'eslesmemis', JSON.stringify(k));
    assert.ok(!('onizleme' in k) || !String(k.onizleme).includes('bilet='), JSON.stringify(k));
  }
  assert.ok(rapor.istekler.length >= 1, 'bir kanit sorusu gelmeli');
  for (const i of rapor.istekler) {
    assert.equal(i.satir, 'POST /api/kanit', JSON.stringify(rapor.istekler));
    assert.equal(i.imza, false, 'imzali istek gelmemeli');
    assert.equal(i.bilet, false, 'bilet gelmemeli');
  }
});
