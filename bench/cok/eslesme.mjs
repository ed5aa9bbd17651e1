// Pairing end to end between two machines in network namespaces: A's panel
// starts, B's approval list shows the request with the code A shows, the
// person at B approves, A learns of it and both books hold the other. Each
// round first removes the pairing on both sides, so every round is a first
// pairing. Prints the median and the worst; fails only when the set-up or
// a pairing itself does not work.
import assert from 'node:assert/strict';
import {
  yerlesim, makine, veriKlasoru, klasorSil, kosulBekle, PORT,
} from '../../tests/cok/ortam.mjs';

const TUR = Number(process.env.ESLESME_TUR || 20);

const ag = yerlesim();
const A = makine('A', ag.makineler.a, veriKlasoru('a'));
const B = makine('B', ag.makineler.b, veriKlasoru('b'));
const ikisi = [A, B];

const orta = (l) => {
  const s = [...l].sort((x, y) => x - y);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const defterde = async (m, o) => ((await m.al('/api/esler')).json?.makineler || []).some((k) => k.id === o.id);

try {
  await Promise.all(ikisi.map((m) => m.baslat()));
  for (const m of ikisi) {
    await m.giris();
    m.id = (await m.cihazlar()).kendi;
  }
  const kod = [], toplam = [];
  for (let i = 0; i < TUR; i++) {
    for (const [m, o] of [[A, B], [B, A]]) await m.gonder('/api/es/kaldir', { id: o.id });
    const t0 = performance.now();
    const bas = await A.gonder('/api/es/baslat', { adres: `${B.ip}:${PORT}` });
    assert.equal(bas.json?.tamam, true, `A /api/es/baslat: ${bas.metin}`);
    const sonuc = A.gonder('/api/es/bekle', { id: bas.json.id }, { sure: 40000 });
    const istek = await kosulBekle(async () => {
      const y = await B.al('/api/eslesme');
      return (y.json?.bekleyen || []).find((r) => r.id === bas.json.id);
    }, { ne: `B onay listesinde ${bas.json.id}`, sure: 10000 });
    assert.equal(istek.kod, bas.json.kod, 'iki tarafta ayni kod');
    kod.push(performance.now() - t0);
    const karar = await B.gonder('/api/eslesme/karar', { id: istek.id, onay: true });
    assert.equal(karar.json?.onay, true, `B karar: ${karar.metin}`);
    const s = await sonuc;
    assert.equal(s.json?.durum, 'onaylandi', `A /api/es/bekle: ${s.metin}`);
    await kosulBekle(async () => (await defterde(A, B)) && (await defterde(B, A)),
      { ne: 'iki defterde de diger makine', sure: 10000 });
    toplam.push(performance.now() - t0);
  }
  const ms = (v) => `${v.toFixed(1)} ms`.padStart(11);
  const satir = (ad, l) => console.log(`${ad.padEnd(44)}${ms(orta(l))}${ms(Math.max(...l))}${String(l.length).padStart(6)}`);
  console.log(`${'olcum'.padEnd(44)}${'orta'.padStart(11)}${'en_cok'.padStart(11)}${'adet'.padStart(6)}`);
  satir('baslatmadan iki ekranda ayni koda', kod);
  satir('baslatmadan onay ve iki deftere (kisi aninda)', toplam);
  console.log('the person\'s own time to compare and approve is not counted');
} finally {
  await Promise.all(ikisi.map((m) => m.durdur()));
  for (const m of ikisi) klasorSil(m.veri);
}
