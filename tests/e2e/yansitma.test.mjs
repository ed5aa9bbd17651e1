// Screens on one machine: browsers that open the watch page show up in the
// panel; the panel mirrors this PC to one of them, which asks the person in
// front of it first; a stop leaves it idle. A TV without the PIN asks for
// access and is let in from the approval page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  dunya, pikselRengi, gosterilenRenk, yakin, kosulBekle, girisliSayfa,
} from './ortam.mjs';

const KIRMIZI = [208, 16, 16], MAVI = [16, 64, 208], YESIL = [16, 176, 48];
const UZUN = 30000;

const d = dunya();
let panel, makineAdi;

before(async () => {
  await d.kur();
  panel = await girisliSayfa(d.tarayici, d.program, '/panel');
  makineAdi = (await panel.inputValue('#ad')).trim();
  assert.ok(makineAdi, 'panelde makinenin adi');
});

after(() => d.kapat());

// Every browser is a device of its own: own cookies, own storage, Turkish UI.
function yeniBaglam() {
  return d.tarayici.newContext({ locale: 'tr-TR' });
}

// A signed-in browser that opened the watch page.
async function ekranAc() {
  const sayfa = await girisliSayfa(d.tarayici, d.program, '/');
  const id = await sayfa.getAttribute('body', 'data-ekran');
  assert.match(id, /^[A-Za-z0-9_.:-]{1,64}$/);
  return { sayfa, id };
}

const metin = async (yer) => ((await yer.count()) ? (await yer.first().textContent()) ?? '' : '');
const kart = (id) => panel.locator(`article.cihaz[data-id="${id}"]`);
const sonuc = (id) => kart(id).locator('.sonuc');

async function renkBekle(sayfa, renk, ne) {
  await kosulBekle(async () => yakin(await gosterilenRenk(sayfa), renk), { ne, sure: UZUN });
}

async function bosBekle(sayfa, ne) {
  await kosulBekle(async () => (await sayfa.isVisible('#bos')) && !(await sayfa.isVisible('#ekran')) &&
    !(await sayfa.isVisible('#video')) &&
    (await pikselRengi(sayfa, '#ekran')) === null, { ne, sure: UZUN });
}

async function sonucBekle(id, beklenen) {
  await kosulBekle(async () => (await metin(sonuc(id))).trim() === beklenen,
    { ne: `"${beklenen}" sonucu`, sure: UZUN });
}

test('panel bu bilgisayari bir ekrana yansitir; ekran onaylar ya da reddeder, durdurunca bosalir', async () => {
  const a = await ekranAc();
  const b = await ekranAc();
  assert.notEqual(a.id, b.id);
  // A screen opened at this machine shows it at once.
  await renkBekle(a.sayfa, KIRMIZI, 'A ilk goruntu');
  await renkBekle(b.sayfa, KIRMIZI, 'B ilk goruntu');

  // Screen A is named on the TV itself; the panel lists it under that name.
  await a.sayfa.click('#ad-dugme');
  await a.sayfa.fill('#ad-alan', 'Salon TV');
  await a.sayfa.keyboard.press('Enter');
  await a.sayfa.waitForSelector('#ad-katman', { state: 'hidden' });
  await kosulBekle(async () => (await metin(kart(a.id).locator('.ad'))) === 'Salon TV', { ne: 'A kartta', sure: UZUN });
  await kosulBekle(async () => (await kart(b.id).count()) === 1, { ne: 'B kartta', sure: UZUN });

  // This machine is the source unless something else is chosen.
  const kendi = panel.locator('article.cihaz:has(.kendi-goster)');
  assert.equal(await kendi.count(), 1);
  assert.ok(await kendi.locator('input[name=kaynak]').isChecked(), 'varsayilan kaynak bu bilgisayar');
  await kart(a.id).locator('input.hedef').check();

  await panel.click('#durdur');
  await sonucBekle(a.id, 'Durduruldu');
  await bosBekle(a.sayfa, 'A bos ekran');
  assert.ok((await a.sayfa.textContent('#bos-makine')).includes(makineAdi), 'bos ekranda makine adi');
  await kosulBekle(async () => (await metin(kart(a.id).locator('.gosterilen'))).includes('Boş'), { ne: 'kartta Bos', sure: UZUN });

  d.ekran.renk('#1040d0');
  await renkBekle(b.sayfa, MAVI, 'B dokunulmadan canli');

  // A request that the screen refuses changes nothing there.
  await panel.click('#yansit');
  await sonucBekle(a.id, 'Onay bekleniyor');
  await a.sayfa.waitForSelector('#onay-katman', { state: 'visible', timeout: UZUN });
  const soru = await a.sayfa.textContent('#onay-metin');
  assert.ok(soru.includes(makineAdi) && soru.includes('bu ekranda'), `onay sorusu: ${soru}`);
  await kosulBekle(async () => (await metin(kart(a.id).locator('.bekleyen'))).includes(makineAdi) &&
    await kart(a.id).locator('.bekleyen').isVisible(), { ne: 'kartta onay bekleniyor', sure: UZUN });
  assert.equal(await b.sayfa.isVisible('#onay-katman'), false, 'B sorulmadi');
  await a.sayfa.click('#onay-hayir');
  await a.sayfa.waitForSelector('#onay-katman', { state: 'hidden', timeout: UZUN });
  await kosulBekle(async () => !(await kart(a.id).locator('.bekleyen').isVisible()), { ne: 'ret kartta', sure: UZUN });
  await bosBekle(a.sayfa, 'ret sonrasi bos');

  // Asked again and approved with the remote's Enter: the picture comes.
  await panel.click('#yansit');
  await sonucBekle(a.id, 'Onay bekleniyor');
  await a.sayfa.waitForSelector('#onay-katman', { state: 'visible', timeout: UZUN });
  assert.equal(await a.sayfa.evaluate(() => document.activeElement && document.activeElement.id), 'onay-evet');
  await a.sayfa.keyboard.press('Enter');
  await renkBekle(a.sayfa, MAVI, 'onay sonrasi goruntu');
  assert.equal(await a.sayfa.isVisible('#onay-katman'), false);
  await kosulBekle(async () => (await metin(kart(a.id).locator('.gosterilen'))).includes(makineAdi),
    { ne: 'kartta gosterilen kaynak', sure: UZUN });

  await panel.click('#durdur');
  await sonucBekle(a.id, 'Durduruldu');
  await bosBekle(a.sayfa, 'durdurunca bos');
  assert.equal(await b.sayfa.isVisible('#onay-katman'), false);
  await renkBekle(b.sayfa, MAVI, 'B hala canli');

  // Nothing chosen: the server says so, next to the buttons.
  await kart(a.id).locator('input.hedef').uncheck();
  await panel.click('#yansit');
  await kosulBekle(async () => (await panel.textContent('#yansit-mesaj')).trim() === 'Hedef seçilmedi',
    { ne: 'hedef secilmedi' });

  await a.sayfa.context().close();
  await b.sayfa.context().close();
});

test('PIN bilmeyen cihaz erisim ister; onay sayfasindan reddedilir, sonra onaylanir', async () => {
  d.ekran.renk('#10b030');
  const tv = await (await yeniBaglam()).newPage();
  await tv.goto(`${d.program.adres}/`);
  await tv.waitForURL(/\/giris\?sonra=/);
  const onay = await panel.context().newPage();
  await onay.goto(`${d.program.adres}/onay`);
  await onay.waitForSelector('#bos', { state: 'visible' });

  async function erisimIste() {
    await tv.click('#erisimIste');
    const kod = await kosulBekle(async () => {
      const k = ((await tv.textContent('#erisimKod')) ?? '').trim();
      return /^\d{4}$/.test(k) && await tv.isVisible('#erisimKod') ? k : null;
    }, { ne: 'erisim kodu' });
    const satir = onay.locator(`li.istek[data-kod="${kod}"]`);
    await satir.waitFor({ state: 'visible', timeout: UZUN });
    assert.ok((await satir.textContent()).includes('Cihaz erişimi'));
    return satir;
  }

  await (await erisimIste()).locator('button.reddet').click();
  await kosulBekle(async () => (await tv.textContent('#erisimMesaj')).includes('İstek reddedildi'),
    { ne: 'ret mesaji', sure: UZUN });
  await onay.waitForSelector('#bos', { state: 'visible', timeout: UZUN });

  await (await erisimIste()).locator('button.onayla').click();
  await tv.waitForURL(`${d.program.adres}/`, { timeout: UZUN });
  await renkBekle(tv, YESIL, 'onaylanan cihazda goruntu');
  await onay.waitForSelector('#bos', { state: 'visible', timeout: UZUN });

  const id = await tv.getAttribute('body', 'data-ekran');
  await kosulBekle(async () => (await kart(id).count()) === 1, { ne: 'yeni ekran panelde', sure: UZUN });
  await tv.context().close();
  await onay.close();
});
