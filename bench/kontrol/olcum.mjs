// Remote-control input delay: from a viewer's data-channel message leaving
// the browser to the X server delivering the pointer move to another client
// on the display (hareket_izleyici, which selects motion on the root window
// and stamps each move as it arrives). The viewer is headless Chromium over
// loopback, control approved as a person would on the approval endpoint.
// Prints the median, p95 and worst of N moves; never fails on speed.
import { spawn } from 'node:child_process';
import {
  ekranBaslat, programBaslat, veriKlasoru, bosPort, kosulBekle, girisliSayfa,
} from '../../tests/e2e/ortam.mjs';
import {
  chromium, webrtcIzleyici, WEBRTC_ARGUMANLARI,
} from '../../tests/e2e/webrtc_izleyici.mjs';

const N = Number(process.env.KONTROL_TUR || 500);
const bekle = (ms) => new Promise((r) => setTimeout(r, ms));
const yuzde = (dizi, p) => {
  const s = [...dizi].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};

const ekran = await ekranBaslat({ en: 1920, boy: 1080 });
const veri = veriKlasoru();
const port = await bosPort();
const program = await programBaslat({ veri: veri.yol, port, display: ekran.display });
const tarayici = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args: WEBRTC_ARGUMANLARI,
});
// Pointer moves on the root window, each with the time its client got it.
const izleyici = spawn(process.env.HAREKET_IZLEYICI || '../../build/hareket_izleyici', [],
  { env: { ...process.env, DISPLAY: ekran.display }, stdio: ['ignore', 'pipe', 'inherit'] });
const hareketler = [];
let artik = '';
let hazir = false;
izleyici.stdout.on('data', (p) => {
  const satirlar = (artik + p).split('\n');
  artik = satirlar.pop();
  for (const s of satirlar) {
    const m = /^(\d+) (\d+) (\d+\.\d+)$/.exec(s);
    if (m) hareketler.push({ x: Number(m[1]), y: Number(m[2]), t: Number(m[3]) * 1000 });
    else if (s === 'hazir') hazir = true;
  }
});
try {
  await kosulBekle(() => hazir, { ne: 'hareket_izleyici' });
  const sayfa = await girisliSayfa(tarayici, program);
  await webrtcIzleyici(sayfa, 'olcum-1');
  await kosulBekle(() => sayfa.evaluate(() => {
    const k = window.izlemeler['olcum-1'].kanal;
    return !!k && k.readyState === 'open';
  }), { ne: 'kanal', sure: 30000 });
  await sayfa.evaluate(() => window.izlemeler['olcum-1'].kanal.send(JSON.stringify({ t: 'izin-iste', ad: 'Olcum' })));
  const id = await kosulBekle(() => sayfa.evaluate(async () => {
    const l = (await (await fetch('/api/eslesme')).json()).bekleyen || [];
    const i = l.find((b) => b.tur === 'kontrol');
    return i ? i.id : null;
  }), { ne: 'istek' });
  await sayfa.evaluate(async (id) => fetch('/api/eslesme/karar', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ id, onay: true }),
  }), id);
  await kosulBekle(() => sayfa.evaluate(() => window.izlemeler['olcum-1'].mesajlar
    .some((m) => m.t === 'izin' && m.acik === true)), { ne: 'izin' });

  const gecikmeler = [];
  for (let i = 0; i < N; i++) {
    const px = 100 + (i % 2) * 800 + (i % 97), py = 100 + (i % 89);
    const once = hareketler.length;
    const gonderme = await sayfa.evaluate(([x, y]) => {
      const t = performance.timeOrigin + performance.now();
      window.izlemeler['olcum-1'].kanal.send(JSON.stringify({ t: 'fare', x, y }));
      return t;
    }, [(px + 0.5) / 1920, (py + 0.5) / 1080]);
    const son = Date.now() + 2000;
    let bulunan = null;
    while (!bulunan && Date.now() < son) {
      bulunan = hareketler.slice(once).find((h) => h.x === px && h.y === py);
      if (!bulunan) await bekle(1);
    }
    if (bulunan) gecikmeler.push(bulunan.t - gonderme);
    await bekle(15);
  }
  if (!gecikmeler.length) throw new Error('no pointer move reached the X server');
  const f = (v) => v.toFixed(2);
  console.log(`  ${gecikmeler.length}/${N} moves seen: median ${f(yuzde(gecikmeler, 50))} ms, ` +
    `p95 ${f(yuzde(gecikmeler, 95))} ms, worst ${f(Math.max(...gecikmeler))} ms (goal: p95 <= 5 ms)`);
} finally {
  izleyici.kill('SIGTERM');
  await tarayici.close();
  await program.durdur();
  await ekran.kapat();
  veri.sil();
}
