// How soon a machine that starts is in the other machines' device lists:
// A and B run; a new instance starts in C's namespace again and again (a
// fresh data directory and port each time, so it is new to them) and the
// time from its start until both A's and B's lists show it is taken.
// Prints figures; fails only when the set-up itself does not work.
import {
  yerlesim, makine, veriKlasoru, klasorSil, bekle, PORT,
} from '../../tests/cok/ortam.mjs';

const TUR = Number(process.env.KATILMA_TUR || 5);
const SINIR = 10000;  // a start not seen by then counts as not seen

const ag = yerlesim();
const A = makine('A', ag.makineler.a, veriKlasoru('a'));
const B = makine('B', ag.makineler.b, veriKlasoru('b'));
const acik = [A, B];

const orta = (l) => {
  const s = [...l].sort((x, y) => x - y);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const sn = (ms) => (ms / 1000).toFixed(2);

async function listede(m, ip, port) {
  try {
    const c = await m.cihazlar();
    return c.cihazlar.some((k) => k.ip === ip && k.port === port);
  } catch {
    return false;
  }
}

try {
  await Promise.all(acik.map((m) => m.baslat()));
  for (const m of acik) await m.giris();

  const baslik = [], gorulme = [];
  let gorulmeyen = 0;
  for (let i = 0; i < TUR; i++) {
    const port = PORT + 10 + i;
    const C = makine('C', ag.makineler.c, veriKlasoru('c'), port);
    const t0 = performance.now();
    const baslama = C.baslat().then(() => baslik.push(performance.now() - t0));
    const gordu = new Map();
    while (gordu.size < acik.length && performance.now() - t0 < SINIR) {
      for (const m of acik)
        if (!gordu.has(m) && await listede(m, C.ip, port)) gordu.set(m, performance.now() - t0);
      await bekle(20);
    }
    await baslama;
    if (gordu.size === acik.length) gorulme.push(Math.max(...gordu.values()));
    else gorulmeyen++;
    await C.durdur();
    klasorSil(C.veri);
  }
  const h = (v) => (v === undefined ? '-' : `${sn(v)} s`).padStart(8);
  const satir = (ad, l) => console.log(`${ad.padEnd(40)}${h(l.length ? orta(l) : undefined)}` +
    `${h(l.length ? Math.min(...l) : undefined)}${h(l.length ? Math.max(...l) : undefined)}${String(l.length).padStart(6)}`);
  console.log(`${'olcum'.padEnd(40)}${'orta'.padStart(8)}${'en_az'.padStart(8)}${'en_cok'.padStart(8)}${'adet'.padStart(6)}`);
  satir('baslangictan basliga', baslik);
  satir('baslangictan iki listede de gorunmeye', gorulme);
  if (gorulmeyen) console.log(`${gorulmeyen} baslatma ${SINIR / 1000} s icinde listelerde gorunmedi`);
  console.log('goal: at most 2.5 s from start until the other machines list it');
} finally {
  await Promise.all(acik.map((m) => m.durdur()));
  for (const m of acik) klasorSil(m.veri);
}
