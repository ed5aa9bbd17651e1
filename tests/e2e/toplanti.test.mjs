// A meeting of three browsers with fake cameras and microphones over the
// HTTPS listener: each receives the other two's video, a raised hand shows
// everywhere, chat reaches everyone, and the owner removes one participant.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { bosPort, kosulBekle, programBaslat, tarayiciAc, veriKlasoru, WEBRTC_ARGUMANLARI } from './ortam.mjs';

let veri, program, tarayici;
const sayfalar = [];

before(async () => {
  veri = veriKlasoru();
  program = await programBaslat({ veri: veri.yol, port: await bosPort(), https: true });
  tarayici = await tarayiciAc([...WEBRTC_ARGUMANLARI, '--ignore-certificate-errors',
    '--autoplay-policy=no-user-gesture-required']);
});
after(async () => {
  if (process.env.CIKTI) console.log(program?.cikti());
  await tarayici?.close();
  await program?.durdur();
  veri?.sil();
});

const kimlik = (s) => s.evaluate(() => sessionStorage.getItem('morvanta.toplanti-id.sinif'));
// Remote tiles whose video plays a picture.
const oynayanlar = (s) => s.evaluate(() => [...document.querySelectorAll('.kutu:not(.ben) video')]
  .filter((v) => v.videoWidth > 0 && v.readyState >= 2).length);

test('uc katilimci: goruntu, el, sohbet, cikarma', async () => {
  assert.ok(program.guvenliAdres, 'the banner shows the meeting address');
  for (const ad of ['Ogretmen', 'Ali', 'Ayse']) {
    const baglam = await tarayici.newContext({ ignoreHTTPSErrors: true });
    const s = await baglam.newPage();
    await s.goto(`${program.guvenliAdres}/toplanti?oda=sinif`);
    assert.equal(await s.evaluate(() => window.isSecureContext), true);
    await s.fill('#ad', ad);
    await s.click('#katil');
    await s.waitForSelector('#toplanti:not([hidden])');
    sayfalar.push(s);
  }
  const [ogretmen, ali, ayse] = sayfalar;
  const idler = await Promise.all(sayfalar.map(kimlik));
  assert.equal(new Set(idler).size, 3);

  // The invite address is the HTTPS one, with its QR code.
  const davet = await ogretmen.textContent('#davet-adres');
  assert.equal(davet, `${program.guvenliAdres}/toplanti?oda=sinif`);
  const qr = await ogretmen.evaluate(async () => {
    const y = await fetch(document.querySelector('#davet-qr').src);
    return { durum: y.status, tur: y.headers.get('content-type'), metin: await y.text() };
  });
  assert.equal(qr.durum, 200);
  assert.match(qr.tur, /^image\/svg\+xml/);
  assert.match(qr.metin, /<path /);

  for (const s of sayfalar)
    await kosulBekle(async () => (await oynayanlar(s)) === 2, { ne: 'iki uzak goruntu', sure: 30000 });

  // A raised hand shows on the others' pages.
  await ali.click('#el');
  for (const s of [ogretmen, ayse])
    await kosulBekle(() => s.evaluate((id) => {
      const k = document.querySelector(`.kutu[data-id="${id}"] .el-isareti`);
      return !!k && !k.hidden;
    }, idler[1]), { ne: 'kalkik el' });

  // Chat reaches everyone.
  await ayse.fill('#sohbet-metin', 'Merhaba sınıf');
  await ayse.click('#sohbet-gonder');
  for (const s of sayfalar)
    await kosulBekle(() => s.evaluate(() => document.querySelector('#sohbet-liste').textContent.includes('Ayse: Merhaba sınıf')),
      { ne: 'sohbet mesaji' });

  // Only the owner (the first to join) sees the owner's buttons; it removes Ali.
  assert.equal(await ali.locator('.cikar').count(), 0);
  await ogretmen.click(`.cikar[data-id="${idler[1]}"]`);
  await kosulBekle(() => ali.evaluate(() => !document.querySelector('#giris').hidden &&
    document.querySelector('#giris-mesaj').textContent.includes('çıkarıldınız')), { ne: 'cikarilan sayfa' });
  for (const s of [ogretmen, ayse]) {
    await kosulBekle(() => s.evaluate(() => document.querySelectorAll('.kutu').length === 2), { ne: 'iki kutu' });
    await kosulBekle(async () => (await oynayanlar(s)) === 1, { ne: 'kalan goruntu' });
  }
});

// The teacher hands out a worksheet in the meeting; the panel of this PC
// lists it in the room's chat and files and downloads it byte for byte, and
// the panel's answer reaches the meeting's chat.
test('toplantida gonderilen dosya panelde listelenir ve aynen iner', async () => {
  const [ogretmen] = sayfalar;
  const icerik = Buffer.from(Array.from({ length: 300000 }, (_, i) => (i * 7 + (i >> 9)) % 256));
  await ogretmen.setInputFiles('#dosya-sec', { name: 'çalışma kağıdı.pdf', mimeType: 'application/pdf', buffer: icerik });
  await kosulBekle(() => ogretmen.evaluate(() => document.querySelector('#sohbet-liste').textContent
    .includes('çalışma kağıdı.pdf')), { ne: 'dosya mesaji' });

  const panelBaglami = await tarayici.newContext();
  const panel = await panelBaglami.newPage();
  await panel.goto(`${program.adres}/giris`);
  assert.equal(await panel.evaluate(async (pin) => (await fetch('/api/giris', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ pin }),
  })).status, program.pin), 200);
  await panel.goto(`${program.adres}/panel`);
  await panel.fill('#sohbet-oda', 'sinif');
  await panel.click('#sohbet-oda-ac');
  await kosulBekle(() => panel.evaluate(() => document.querySelector('#dosya-liste').textContent
    .includes('çalışma kağıdı.pdf')), { ne: 'paneldeki dosya listesi' });
  await kosulBekle(() => panel.evaluate(() => document.querySelector('#toplanti-liste').textContent.includes('sinif')),
    { ne: 'suren toplanti' });
  const inen = await panel.evaluate(async () => {
    const a = document.querySelector('#dosya-liste a');
    const y = await fetch(a.href);
    return { ad: y.headers.get('content-disposition'), bayt: Array.from(new Uint8Array(await y.arrayBuffer())) };
  });
  assert.equal(inen.ad, "attachment; filename*=UTF-8''%C3%A7al%C4%B1%C5%9Fma%20ka%C4%9F%C4%B1d%C4%B1.pdf");
  assert.ok(Buffer.from(inen.bayt).equals(icerik));

  await panel.fill('#sohbet-metin', 'Dosyayı aldım');
  await panel.click('#sohbet-gonder');
  await kosulBekle(() => ogretmen.evaluate(() => document.querySelector('#sohbet-liste').textContent
    .includes('Dosyayı aldım')), { ne: 'panelden gelen mesaj' });
  await panelBaglami.close();
});

// A tab that reloads without having left (its leave got lost, as when it
// crashed) comes back under its id: it presents the ticket it had, also
// from the address of the participant removed a moment ago, the room still
// has one tile for it and its picture returns.
test('yeniden yuklenen sayfa kimligini korur', async () => {
  const [ogretmen, , ayse] = sayfalar;
  const once = await kimlik(ayse);
  await ayse.evaluate(() => { navigator.sendBeacon = () => true; });
  await ayse.reload();
  await ayse.click('#katil');
  await ayse.waitForSelector('#toplanti:not([hidden])');
  assert.equal(await kimlik(ayse), once);
  await kosulBekle(() => ogretmen.evaluate(() => document.querySelectorAll('.kutu').length === 2), { ne: 'iki kutu' });
  await kosulBekle(async () => (await oynayanlar(ogretmen)) === 1 && (await oynayanlar(ayse)) === 1,
    { ne: 'geri gelen goruntu', sure: 30000 });
});
