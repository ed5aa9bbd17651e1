// A person's first minutes: sign in with the PIN from the banner, land on the
// panel, open the watch page and see this PC's screen live; the picture
// comes back by itself after the program restarts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  dunya, gosterilenRenk, yakin, kosulBekle,
} from './ortam.mjs';

const d = dunya();
let pin;  // the first start's: a restart shows none
before(async () => {
  await d.kur();
  pin = d.program.pin;
});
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

// After signing in, the sign-in page follows `sonra` only to a plain path of
// this server: whatever a browser would resolve to another site (dot
// segments, encoded or doubled slashes, backslashes) leads to the panel.
test('giris sayfasi girisen sonra yalniz bu sunucunun duz bir yoluna gider', async () => {
  const durumlar = [
    ['/.//evil.example/x', '/panel'],
    ['/%2e//evil.example/x', '/panel'],
    ['/%252e//evil.example/x', '/panel'],
    ['/a/..//evil.example/x', '/panel'],
    ['/%2F%2Fevil.example', '/panel'],
    ['/%252F%252Fevil.example', '/panel'],
    ['/%5Cevil.example', '/panel'],
    ['/%5C%5Cevil.example', '/panel'],
    ['/a%5C..%5C..%5C%5Cevil.example', '/panel'],
    ['//evil.example', '/panel'],
    ['https://evil.example/', '/panel'],
    ['/yonetim%3Fx%3D1%23y', '/yonetim?x=1#y'],
  ];
  for (const [sonra, beklenen] of durumlar) {
    const baglam = await d.tarayici.newContext();
    const gidilen = [];
    await baglam.route((url) => url.hostname.endsWith('evil.example'), (r) => { gidilen.push(r.request().url()); return r.fulfill({ body: 'baska site' }); });
    const sayfa = await baglam.newPage();
    await sayfa.goto(`${d.program.adres}/giris?sonra=${sonra}`);
    await sayfa.fill('#pin', pin);
    await sayfa.click('#giris');
    await kosulBekle(() => !new URL(sayfa.url()).pathname.startsWith('/giris') || gidilen.length > 0, { ne: sonra });
    const u = new URL(sayfa.url());
    assert.deepEqual(gidilen, [], sonra);
    assert.equal(u.origin, d.program.adres, sonra);
    assert.equal(u.pathname + u.search + u.hash, beklenen, sonra);
    await baglam.close();
  }
});
