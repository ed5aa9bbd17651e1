// A person's first minutes: sign in with the PIN from the banner, land on the
// panel, open the watch page and see this PC's screen live; the picture
// comes back by itself after the program restarts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  dunya, gosterilenRenk, yakin, kosulBekle,
} from './ortam.mjs';

const d = dunya();
before(() => d.kur());
after(() => d.kapat());

test('PIN ile giris panele goturur ve izleme sayfasi ekrani canli gosterir', async () => {
  assert.match(d.program.pin, /^\d{6}$/, 'baslikta ilk kurulum PIN\'i');
  const baglam = await d.tarayici.newContext();
  const panel = await baglam.newPage();

  await panel.goto(`${d.program.adres}/panel`);
  assert.match(panel.url(), /\/giris\?sonra=%2Fpanel|\/giris\?sonra=\/panel/);
  await panel.fill('#pin', '000000');
  await panel.click('#giris');
  await kosulBekle(async () => (await panel.textContent('#mesaj')).trim().length > 0, { ne: 'hata mesaji' });
  await panel.fill('#pin', d.program.pin);
  await panel.click('#giris');
  await panel.waitForURL(`${d.program.adres}/panel`);
  await panel.waitForSelector('#onizleme');

  const izle = await baglam.newPage();
  await izle.goto(`${d.program.adres}/`);
  await kosulBekle(async () => yakin(await gosterilenRenk(izle), [208, 16, 16]), { ne: 'kirmizi ekran' });

  d.ekran.renk('#1040d0');
  await kosulBekle(async () => yakin(await gosterilenRenk(izle), [16, 64, 208]), { ne: 'mavi ekran' });

  // The program restarts; the watch page reconnects on its own.
  assert.equal(await d.program.durdur(), 0);
  await d.programiBaslat();
  d.ekran.renk('#10b030');
  await kosulBekle(async () => yakin(await gosterilenRenk(izle), [16, 176, 48]),
    { ne: 'yeniden baglanti', sure: 30000 });
  await baglam.close();
});
