// Run inside a screen's namespace: opens an MJPEG address as a screen would
// and prints, as one JSON line, what the first part held. Ends after the
// first whole frame, or after 10 s.
import http from 'node:http';

const adres = process.argv[2];
const sonuc = { durum: 0, tur: '', sinir: '', parca_tur: '', bayt: 0, bas: '', hata: '' };
const bitir = () => {
  process.stdout.write(JSON.stringify(sonuc) + '\n');
  process.exit(0);
};
setTimeout(() => { sonuc.hata = 'zaman asimi'; bitir(); }, 10000).unref();

const istek = http.get(adres, (y) => {
  sonuc.durum = y.statusCode;
  sonuc.tur = y.headers['content-type'] || '';
  sonuc.sinir = (sonuc.tur.match(/boundary=([^;\s]+)/) || [])[1] || '';
  if (y.statusCode !== 200 || !sonuc.sinir) { y.resume(); bitir(); return; }
  let tampon = Buffer.alloc(0);
  y.on('data', (parca) => {
    if (tampon.length > 8 * 1024 * 1024) { sonuc.hata = 'ilk parca 8 MiB icinde bitmedi'; bitir(); }
    tampon = Buffer.concat([tampon, parca]);
    const ayrac = Buffer.from(`--${sonuc.sinir}\r\n`);
    const i = tampon.indexOf(ayrac);
    if (i < 0) return;
    const basSonu = tampon.indexOf('\r\n\r\n', i);
    if (basSonu < 0) return;
    const basliklar = tampon.subarray(i + ayrac.length, basSonu).toString('latin1');
    sonuc.parca_tur = (basliklar.match(/content-type:\s*([^\r\n]+)/i) || [])[1] || '';
    const boy = Number((basliklar.match(/content-length:\s*(\d+)/i) || [])[1]);
    if (!boy) { sonuc.hata = `parcada Content-Length yok: ${basliklar}`; bitir(); }
    const govde = tampon.subarray(basSonu + 4);
    if (govde.length < boy) return;
    sonuc.bayt = boy;
    sonuc.bas = govde.subarray(0, 2).toString('hex');
    sonuc.son = govde.subarray(boy - 2, boy).toString('hex');
    istek.destroy();
    bitir();
  });
});
istek.on('error', (e) => { sonuc.hata = e.message; bitir(); });
