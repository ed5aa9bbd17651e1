// The PC's sound goes with its picture: with a tone playing on the default
// output of a sound server of the test's own, the viewer's audio track
// carries sound.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  ekranBaslat, programBaslat, veriKlasoru, bosPort, kosulBekle, sesBaslat, girisliSayfa,
} from './ortam.mjs';
import {
  chromium, webrtcIzleyici, webrtcIstatistik, WEBRTC_ARGUMANLARI,
} from './webrtc_izleyici.mjs';

const o = {};
before(async () => {
  o.ses = await sesBaslat();
  o.ekran = await ekranBaslat();
  o.veri = veriKlasoru();
  o.program = await programBaslat({ veri: o.veri.yol, port: await bosPort(), display: o.ekran.display, env: o.ses.env });
  o.tarayici = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args: WEBRTC_ARGUMANLARI,
  });
});
after(async () => {
  await o.tarayici?.close();
  await o.program?.durdur();
  await o.ekran?.kapat();
  o.veri?.sil();
  await o.ses?.kapat();
});

test('calan ton izleyicinin ses izinde duyulur', async () => {
  assert.match(o.program.cikti(), /\* Ses yakalama {5}: \S+/);
  const sayfa = await girisliSayfa(o.tarayici, o.program), baglam = sayfa.context();
  await webrtcIzleyici(sayfa, 'dinleyici');
  // Chromium measures the level of what it plays: the viewer listens.
  await sayfa.evaluate(() => {
    const v = window.izlemeler.dinleyici.v;
    v.muted = false;
    return v.play().catch(() => {});
  });
  await kosulBekle(async () => (await webrtcIstatistik(sayfa, 'dinleyici')).ses > 0, { ne: 'ses paketleri', sure: 20000 });
  let calan = true;
  const cal = (async () => { while (calan) await o.ses.cal(1, 440); })();
  try {
    await kosulBekle(async () => (await webrtcIstatistik(sayfa, 'dinleyici')).sesSeviyesi > 0.01,
      { ne: 'duyulan ses', sure: 20000 });
  } finally {
    calan = false;
    await cal;
  }
  await baglam.close();
});
