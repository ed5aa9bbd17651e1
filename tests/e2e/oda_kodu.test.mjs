// A student in the room: the room code from the watch page signs in a
// viewer, whose panel works without its admin parts and never sends it back
// to sign in; the watch page shows this PC's screen live, over WebRTC.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  dunya, girisliSayfa, gosterilenRenk, yakin, kosulBekle, WEBRTC_ARGUMANLARI,
} from './ortam.mjs';

const d = dunya({ tarayiciArgumanlari: WEBRTC_ARGUMANLARI });
before(() => d.kur());
after(() => d.kapat());

test('oda koduyla giren izleyici paneli ve izleme sayfasini kullanir, yonetemez', async () => {
  // The owner switches room codes on.
  const sahip = await girisliSayfa(d.tarayici, d.program, '/panel');
  const oda = await sahip.evaluate(async () => {
    const r = await fetch('/api/oda', { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ acik: true }) });
    return r.json();
  });
  assert.equal(oda.acik, true);
  assert.match(oda.kod, /^\d{6}$/);

  const ogrenci = await (await d.tarayici.newContext({ locale: 'tr-TR' })).newPage();
  await ogrenci.goto(`${d.program.adres}/panel`);
  await ogrenci.waitForURL(/\/giris\?sonra=/);
  await ogrenci.fill('#pin', oda.kod);
  await ogrenci.click('#giris');
  await ogrenci.waitForURL(`${d.program.adres}/panel`);

  // Mirroring and chat are there; pairing, the network scan, the PIN and
  // what is shared are not.
  await ogrenci.waitForSelector('#cihazlar', { state: 'visible' });
  await ogrenci.waitForSelector('#isbirligi', { state: 'visible' });
  for (const secici of ['#eslesmeler', '#agdakiler', '#eski-pin', '#pencereler', '#oda-anahtar', '#ad']) {
    assert.equal(await ogrenci.isVisible(secici), false, secici);
  }
  // The admin calls the panel still makes are refused without a trip to sign in.
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(ogrenci.url(), `${d.program.adres}/panel`);
  const pin = await ogrenci.evaluate(async () => {
    const r = await fetch('/api/kurulum/pin', { method: 'POST', body: '{}' });
    return r.status;
  });
  assert.equal(pin, 401);

  // The owner's panel is whole.
  await sahip.reload();
  assert.equal(await sahip.isVisible('#eslesmeler'), true);

  const izle = await ogrenci.context().newPage();
  await izle.goto(`${d.program.adres}/`);
  await kosulBekle(async () => yakin(await gosterilenRenk(izle), [208, 16, 16]), { ne: 'kirmizi ekran' });
  d.ekran.renk('#1040d0');
  await kosulBekle(async () => yakin(await gosterilenRenk(izle), [16, 64, 208]), { ne: 'mavi ekran' });
  assert.equal(izle.url(), `${d.program.adres}/`);
  // The picture comes over WebRTC: the viewer's signalling reached this PC.
  await kosulBekle(async () => izle.evaluate(() => {
    const v = document.querySelector('#video');
    return !!v && !v.hidden && v.readyState >= 2 && v.videoWidth > 0;
  }), { ne: 'WebRTC goruntusu', sure: 30000 });

  await ogrenci.context().close();
  await sahip.context().close();
});
