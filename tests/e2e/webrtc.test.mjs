// This PC's screen as H.264 over WebRTC: a browser viewer asks through the
// mailbox, receives the offer made here and decodes frames of the screen's
// colour; the data channel "kontrol" answers; a second join from the same
// viewer replaces the first connection.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { dunya, kosulBekle, yakin, girisliSayfa } from './ortam.mjs';
import { ortaRenk } from './png.mjs';
import { webrtcIzleyici, webrtcIstatistik, WEBRTC_ARGUMANLARI } from './webrtc_izleyici.mjs';

const d = dunya();
let tarayici;
before(async () => {
  await d.kur();
  tarayici = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args: WEBRTC_ARGUMANLARI,
  });
});
after(async () => {
  if (process.env.CIKTI) console.log(d.program?.cikti());
  await tarayici?.close();
  await d.kapat();
});

const rengi = (sayfa, kimlik) => ortaRenk(sayfa, `#v-${kimlik}`);

test('izleyici H.264 alir, renk ekranla ayni, kontrol kanali cevap verir', async () => {
  const sayfa = await girisliSayfa(tarayici, d.program), baglam = sayfa.context();
  await webrtcIzleyici(sayfa, 'izleyici-1');
  await kosulBekle(async () => yakin(await rengi(sayfa, 'izleyici-1'), [208, 16, 16]),
    { ne: 'kirmizi WebRTC karesi', sure: 20000 });
  const ist = await webrtcIstatistik(sayfa, 'izleyici-1');
  assert.equal(ist.mime, 'video/H264');
  assert.ok(ist.kare > 0);

  d.ekran.renk('#1040d0');
  await kosulBekle(async () => yakin(await rengi(sayfa, 'izleyici-1'), [16, 64, 208]), { ne: 'mavi WebRTC karesi' });

  // A control request waits for the person at this PC; giving it back is answered.
  const kanal = () => sayfa.evaluate(() => {
    const k = window.izlemeler['izleyici-1'].kanal;
    return k && k.readyState === 'open';
  });
  await kosulBekle(kanal, { ne: 'kontrol kanali' });
  await sayfa.evaluate(() => window.izlemeler['izleyici-1'].kanal.send(JSON.stringify({ t: 'izin-iste', ad: 'Ogretmen' })));
  await sayfa.evaluate(() => window.izlemeler['izleyici-1'].kanal.send(JSON.stringify({ t: 'izin-birak' })));
  await sayfa.evaluate(() => window.izlemeler['izleyici-1'].kanal.send(JSON.stringify({ t: 'fare', x: 0.5, y: 0.5 })));
  await sayfa.evaluate(() => window.izlemeler['izleyici-1'].kanal.send('{bozuk'));
  const mesajlar = await kosulBekle(async () => {
    const m = await sayfa.evaluate(() => window.izlemeler['izleyici-1'].mesajlar);
    return m.length >= 2 ? m : null;
  }, { ne: 'izin cevaplari' });
  assert.deepEqual(mesajlar, [
    { t: 'izin-bekliyor' },
    { t: 'izin', acik: false, mesaj: 'Kontrol bırakıldı' },
  ]);

  // The viewer's clock against this PC's, then the capture time of every
  // picture as it leaves the encoder: what the delay shown per viewer needs.
  const once = Date.now();
  await sayfa.evaluate(() => window.izlemeler['izleyici-1'].kanal.send(JSON.stringify({ t: 'saat', n: 7 })));
  const saat = await kosulBekle(() => sayfa.evaluate(() => window.izlemeler['izleyici-1'].mesajlar.find((m) => m.t === 'saat')),
    { ne: 'saat cevabi' });
  assert.equal(saat.n, 7);
  assert.ok(Math.abs(saat.s - once) < 5000, `saat ${saat.s} / ${once}`);
  // Only new pictures have a capture time: the screen changes meanwhile.
  let renk = 0;
  const degistir = setInterval(() => d.ekran.renk(++renk % 2 ? '#10b030' : '#1040d0'), 200);
  let kareler;
  try {
    kareler = await kosulBekle(async () => {
      const k = await sayfa.evaluate(() => window.izlemeler['izleyici-1'].mesajlar.filter((m) => m.t === 'kare'));
      return k.length >= 5 ? k : null;
    }, { ne: 'kare zamanlari' });
  } finally {
    clearInterval(degistir);
  }
  for (let i = 1; i < kareler.length; i++) assert.ok(kareler[i].z >= kareler[i - 1].z);
  assert.ok(Math.abs(kareler[0].z - once) < 5000);
  await baglam.close();
});

test('ayni izleyicinin ikinci katilimi ilk baglantinin yerini alir', async () => {
  const sayfa = await girisliSayfa(tarayici, d.program), baglam = sayfa.context();
  d.ekran.renk('#10b030');
  await webrtcIzleyici(sayfa, 'izleyici-2');
  await kosulBekle(async () => (await webrtcIstatistik(sayfa, 'izleyici-2')).kare > 0, { ne: 'ilk baglanti' });
  // The page reloads: the same viewer id joins from a fresh page.
  await sayfa.reload();
  await webrtcIzleyici(sayfa, 'izleyici-2');
  await kosulBekle(async () => yakin(await rengi(sayfa, 'izleyici-2'), [16, 176, 48]), { ne: 'ikinci baglanti' });
  // Two offers for one viewer: the second replaced the first (the unit
  // tests check that one connection remains).
  const teklifler = d.program.cikti().split('\n').filter((s) => s.includes('WebRTC teklifi    : izleyici-2'));
  assert.equal(teklifler.length, 2);
  await baglam.close();
});
