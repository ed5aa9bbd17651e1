// WebRTC figures: the program's CPU for 1, 5 and 10 viewers of a changing
// 1280×720 screen (a private Xvfb where a GStreamer window scrolls a colour
// bar picture 20 times a second) at 20 fps, with the
// shared encoder and with one encoder per viewer; then the screen-to-picture
// delay of a colour change after stillness, WebRTC and MJPEG side by side,
// and how soon the first frame is decoded after the page asks.
// Prints figures; fails only when something does not work at all.
import { readFileSync } from 'node:fs';
import { execFileSync, spawn } from 'node:child_process';
import {
  ekranBaslat, programBaslat, veriKlasoru, bosPort, kosulBekle, girisliSayfa,
} from '../../tests/e2e/ortam.mjs';
import {
  chromium, webrtcIzleyici, webrtcIstatistik, WEBRTC_ARGUMANLARI,
} from '../../tests/e2e/webrtc_izleyici.mjs';

const ISINMA = Number(process.env.ISINMA || 3) * 1000;
const SURE = Number(process.env.SURE || 10) * 1000;
const TUR = Number(process.env.WEBRTC_TUR || 3);  // rounds of the shared encoder's runs
const bekle = (ms) => new Promise((r) => setTimeout(r, ms));
function cpuSaniye(pid) {
  const s = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const alan = s.slice(s.lastIndexOf(')') + 2).split(' ');
  return (Number(alan[11]) + Number(alan[12])) / 100;  // utime + stime, in USER_HZ (100)
}
const yuzde = (dizi, p) => {
  const s = [...dizi].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] : NaN;
};

async function basla(ekArgumanlar = [], display = '') {
  const veri = veriKlasoru();
  const port = await bosPort();
  const program = await programBaslat({ veri: veri.yol, port, display, ekArgumanlar });
  return { program, veri };
}

// The changing screen: colour bars scrolling sideways, drawn by GStreamer
// into a window that covers the whole 1280×720 display.
async function hareketliEkran() {
  const ekran = await ekranBaslat({ en: 1280, boy: 720 });
  const cizer = spawn('gst-launch-1.0', ['-q', 'videotestsrc', 'is-live=true', 'pattern=smpte', 'horizontal-speed=8',
    '!', 'video/x-raw,width=1280,height=720,framerate=20/1', '!', 'videoconvert', '!', 'ximagesink', 'sync=false'],
  { env: { ...process.env, DISPLAY: ekran.display }, stdio: 'ignore' });
  await bekle(1500);
  if (cizer.exitCode !== null) throw new Error('hareketli ekran baslamadi');
  return {
    display: ekran.display,
    async kapat() {
      cizer.kill('SIGTERM');
      await new Promise((r) => (cizer.exitCode !== null ? r() : cizer.once('exit', r)));
      await ekran.kapat();
    },
  };
}

// One run of the program per viewer count; `tur` rounds of all three. A row
// gives the median of its rounds. The machine's own load can change between
// runs (a shared host): each round's 10-to-1 ratio is taken within the round,
// and the goal is judged on their median.
async function cpuOlc(tarayici, ayri, ekran, tur = 1) {
  const olcumler = { 1: [], 5: [], 10: [] };
  for (let t = 0; t < tur; t++) {
    for (const n of [1, 5, 10]) {
      process.env.MORVANTA_OLCUM_AYRI_KODLAYICI = ayri ? '1' : '0';
      const { program, veri } = await basla(['--fps', '20', '--width', '1280'], ekran.display);
      const sayfalar = [];
      try {
        // One browser context per viewer, as each TV is its own browser: a
        // context keeps at most six connections to a server, and every viewer
        // holds one in its mailbox poll.
        for (let i = 0; i < n; i++) {
          sayfalar.push(await girisliSayfa(tarayici, program));
          await webrtcIzleyici(sayfalar[i], `olcum-${i}`);
        }
        for (let i = 0; i < n; i++) {
          await kosulBekle(async () => (await webrtcIstatistik(sayfalar[i], `olcum-${i}`)).kare > 0,
            { ne: `izleyici ${i} ilk kare`, sure: 30000 });
        }
        await bekle(ISINMA);
        const kare0 = [];
        for (let i = 0; i < n; i++) kare0.push((await webrtcIstatistik(sayfalar[i], `olcum-${i}`)).kare);
        const c0 = cpuSaniye(program.pid), t0 = Date.now();
        await bekle(SURE);
        const c1 = cpuSaniye(program.pid), t1 = Date.now();
        const fps = [];
        for (let i = 0; i < n; i++) {
          fps.push(((await webrtcIstatistik(sayfalar[i], `olcum-${i}`)).kare - kare0[i]) / ((t1 - t0) / 1000));
        }
        olcumler[n].push({ cpu: (100 * (c1 - c0)) / ((t1 - t0) / 1000), fpsMin: Math.min(...fps) });
      } finally {
        for (const sayfa of sayfalar) await sayfa.context().close();
        await program.durdur();
        veri.sil();
      }
    }
  }
  return Object.entries(olcumler).map(([n, l]) => ({
    kodlayici: ayri ? 'izleyici basina' : 'paylasilan', n: Number(n),
    cpu: yuzde(l.map((o) => o.cpu), 50), fpsMin: Math.min(...l.map((o) => o.fpsMin)),
    hepsi: l.map((o) => o.cpu.toFixed(1)).join(' '),
    oranlar: n === '1' ? olcumler[10].map((o, i) => o.cpu / l[i].cpu) : [],
  }));
}

// A colour change after stillness: from the X server drawing it to the
// browser showing it. The browser checks every animation frame; it only
// has to tell the two colours apart, so the canvas read is good enough.
async function gecikmeOlc(tarayici) {
  const ekran = await ekranBaslat();
  ekran.renk('#000000');
  const { program, veri } = await basla(['--fps', '20', '--width', '1280'], ekran.display);
  try {
    return await gecikmeOlcumu(tarayici, program, ekran);
  } finally {
    await program.durdur();
    veri.sil();
    await ekran.kapat();
  }
}

async function gecikmeOlcumu(tarayici, program, ekran) {
  const sayfa = await girisliSayfa(tarayici, program), baglam = sayfa.context();
  await webrtcIzleyici(sayfa, 'gecikme');
  await kosulBekle(async () => (await webrtcIstatistik(sayfa, 'gecikme')).kare > 0, { ne: 'ilk kare', sure: 30000 });
  const ilkKare = await sayfa.evaluate(() => {
    const iz = window.izlemeler.gecikme;
    return iz.ilkKare ? iz.ilkKare - iz.katilma : NaN;
  });
  await sayfa.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 4; c.height = 4;
    const g = c.getContext('2d', { willReadFrequently: true });
    const parlak = (e) => {
      try {
        g.drawImage(e, 0, 0, 4, 4);
        const p = g.getImageData(2, 2, 1, 1).data;
        return p[0] + p[1] + p[2] > 60;
      } catch (x) { return false; }
    };
    window.olcum = { beklenen: false, webrtc: 0, mjpeg: 0, mjpegKare: 0 };
    // Each decoded video frame is looked at as it is handed to the screen.
    const video = document.getElementById('v-gecikme');
    const bak = () => {
      const o = window.olcum;
      if (!o.webrtc && o.bas && parlak(video) === o.beklenen) o.webrtc = Date.now();
    };
    if (video.requestVideoFrameCallback) {
      const kare = () => { bak(); video.requestVideoFrameCallback(kare); };
      video.requestVideoFrameCallback(kare);
    } else {
      const dongu = () => { bak(); requestAnimationFrame(dongu); };
      requestAnimationFrame(dongu);
    }
    // The MJPEG stream read as the watch page reads it: each JPEG is
    // decoded as soon as its last byte arrives.
    (async () => {
      const okuyucu = (await fetch('/stream.mjpg')).body.getReader();
      let tampon = new Uint8Array(0);
      for (;;) {
        const { value, done } = await okuyucu.read();
        if (done) return;
        const yeni = new Uint8Array(tampon.length + value.length);
        yeni.set(tampon); yeni.set(value, tampon.length);
        tampon = yeni;
        for (;;) {
          let bas = -1, son = -1;
          for (let i = 0; i + 1 < tampon.length; i++) {
            if (bas < 0 && tampon[i] === 0xff && tampon[i + 1] === 0xd8) bas = i;
            if (bas >= 0 && tampon[i] === 0xff && tampon[i + 1] === 0xd9) { son = i + 2; break; }
          }
          if (son < 0) break;
          const resim = await createImageBitmap(new Blob([tampon.slice(bas, son)], { type: 'image/jpeg' }));
          tampon = tampon.slice(son);
          const o = window.olcum;
          o.mjpegKare++;
          if (!o.mjpeg && o.bas && parlak(resim) === o.beklenen) o.mjpeg = Date.now();
        }
      }
    })();
  });
  await kosulBekle(() => sayfa.evaluate(() => window.olcum.mjpegKare > 0), { ne: 'MJPEG' });
  const webrtc = [], mjpeg = [];
  for (let i = 0; i < 30; i++) {
    await bekle(700);  // stillness first
    const beklenen = i % 2 === 0;
    await sayfa.evaluate((b) => { Object.assign(window.olcum, { beklenen: b, webrtc: 0, mjpeg: 0, bas: 0 }); }, beklenen);
    await sayfa.evaluate(() => { window.olcum.bas = 1; });
    // xsetroot has drawn the new colour once it has exited: timing from
    // there leaves its own start-up out (and may miss a few ms of drawing).
    execFileSync('xsetroot', ['-display', ekran.display, '-solid', beklenen ? '#ffffff' : '#000000']);
    const t0 = Date.now();
    const o = await kosulBekle(() => sayfa.evaluate(() => (window.olcum.webrtc && window.olcum.mjpeg ? window.olcum : null)),
      { ne: 'renk degisimi', sure: 5000, aralik: 20 });
    webrtc.push(Math.max(0, o.webrtc - t0));
    mjpeg.push(Math.max(0, o.mjpeg - t0));
  }
  await baglam.close();
  return { webrtc, mjpeg, ilkKare };
}

const tarayici = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args: WEBRTC_ARGUMANLARI,
});
try {
  console.log(`== WebRTC: program CPU, 1280x720 scrolling colour bars, 20 fps (${SURE / 1000} s after ${ISINMA / 1000} s warm-up)`);
  console.log('kodlayici         izleyici   cpu_%   fps_min   rounds');
  let hepsi = [];
  if (!process.env.YALNIZ_GECIKME) {
    const ekran = await hareketliEkran();
    try {
      hepsi = [...await cpuOlc(tarayici, false, ekran, TUR), ...await cpuOlc(tarayici, true, ekran)];
    } finally {
      await ekran.kapat();
    }
  }
  for (const s of hepsi) {
    console.log(`${s.kodlayici.padEnd(17)} ${String(s.n).padStart(8)} ${s.cpu.toFixed(1).padStart(7)} ${s.fpsMin.toFixed(1).padStart(9)}   ${s.hepsi}`);
  }
  if (hepsi.length) {
  const { oranlar } = hepsi.find((s) => s.kodlayici === 'paylasilan' && s.n === 1);
  console.log(`shared encoder: 10 viewers cost ${yuzde(oranlar, 50).toFixed(2)}x one viewer, median of the rounds`
    + ` ${oranlar.map((o) => o.toFixed(2)).join(' ')} (goal: at most 1.5x)`);
  }
  console.log('\n== screen-to-picture delay of a colour change after stillness (30 changes, loopback)');
  const g = await gecikmeOlc(tarayici);
  console.log(`WebRTC  median ${yuzde(g.webrtc, 50)} ms  p95 ${yuzde(g.webrtc, 95)} ms  (goal: median <= 60, p95 <= 100)`);
  console.log(`MJPEG   median ${yuzde(g.mjpeg, 50)} ms  p95 ${yuzde(g.mjpeg, 95)} ms`);
  console.log(`first decoded WebRTC frame ${Math.round(g.ilkKare)} ms after the page asked (goal: <= 1000)`);
} finally {
  await tarayici.close();
}
