// What a browser test needs around it: its own X display, the real program
// with a data directory of its own, and headless Chromium.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, openSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'node:net';
import { chromium } from 'playwright-core';
import { ortaRenk } from './png.mjs';

const KOK = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const PROGRAM = process.env.MORVANTA_PROGRAM || join(KOK, 'build', 'morvanta');

const bekle = (ms) => new Promise((r) => setTimeout(r, ms));
// A child that ended by itself or by a signal (a crash leaves exitCode null).
export const bitti = (c) => c.exitCode !== null || c.signalCode !== null;

export async function kosulBekle(kosul, { sure = 15000, aralik = 100, ne = 'kosul' } = {}) {
  const son = Date.now() + sure;
  for (;;) {
    const deger = await kosul();
    if (deger) return deger;
    if (Date.now() > son) throw new Error(`${ne} ${sure} ms icinde gerceklesmedi`);
    await bekle(aralik);
  }
}

export function bosPort() {
  return new Promise((coz, reddet) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => coz(port));
    });
    s.on('error', reddet);
  });
}

// An Xvfb of our own; the display number comes from Xvfb itself.
export async function ekranBaslat({ en = 1280, boy = 720 } = {}) {
  const klasor = mkdtempSync(join(tmpdir(), 'morvanta-x-'));
  const numaraDosyasi = join(klasor, 'numara');
  const fd = openSync(numaraDosyasi, 'w');
  const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${en}x${boy}x24`, '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'ignore', fd] });
  const numara = await kosulBekle(() => readFileSync(numaraDosyasi, 'utf8').trim(), { ne: 'Xvfb' });
  const display = `:${numara}`;
  return {
    display,
    renk(renk) {
      execFileSync('xsetroot', ['-display', display, '-solid', renk]);
    },
    async kapat() {
      x.kill('SIGTERM');
      await new Promise((r) => (bitti(x) ? r() : x.once('exit', r)));
      rmSync(klasor, { recursive: true, force: true });
    },
  };
}

// The program in console mode; resolves once its banner is out. With
// `https` the TLS listener runs too, and `guvenliAdres` is its origin.
export async function programBaslat({ veri, port, display, ekArgumanlar = [], env = {}, https = false }) {
  const cocuk = spawn(PROGRAM, ['--port', String(port), ...(https ? [] : ['--httpssiz']), ...ekArgumanlar], {
    // MORVANTA_TARAMASIZ: the panel's device list must not scan the machine's real network.
    env: { ...process.env, MORVANTA_TARAMASIZ: '1', ...env, XDG_CONFIG_HOME: veri, DISPLAY: display || '' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let cikti = '';
  cocuk.stdout.on('data', (d) => (cikti += d));
  cocuk.stderr.on('data', (d) => (cikti += d));
  await kosulBekle(() => cikti.includes('Durdurmak icin Ctrl+C') || bitti(cocuk), { ne: 'baslik' });
  if (bitti(cocuk)) throw new Error(`program bitti (${cocuk.exitCode ?? cocuk.signalCode}):\n${cikti}`);
  const pin = (cikti.match(/ILK KURULUM - panel PIN'iniz: (\d+)/) || [])[1];
  const guvenliPort = (cikti.match(/Toplanti : https:\/\/[^:]+:(\d+)\/toplanti/) || [])[1];
  return {
    pin,
    guvenliAdres: guvenliPort ? `https://127.0.0.1:${guvenliPort}` : '',
    pid: cocuk.pid,
    cikti: () => cikti,
    adres: `http://127.0.0.1:${port}`,
    async durdur() {
      // A program that crashed during the test says how, once, here.
      if (cocuk.signalCode !== null) console.error(`program ${cocuk.signalCode} ile bitti:\n${cikti}`);
      if (bitti(cocuk)) return cocuk.exitCode ?? cocuk.signalCode;
      cocuk.kill('SIGINT');
      return new Promise((r) => cocuk.once('exit', (kod) => r(kod)));
    },
  };
}

export function veriKlasoru() {
  const yol = mkdtempSync(join(tmpdir(), 'morvanta-veri-'));
  return { yol, sil: () => rmSync(yol, { recursive: true, force: true }) };
}

export async function tarayiciAc(ekArgumanlar = []) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync', ...ekArgumanlar],
  });
}

// WebRTC between pages of one test browser: loopback allowed, real addresses
// instead of .local names, cameras and screens without a picker.
export const WEBRTC_ARGUMANLARI = ['--allow-loopback-in-peer-connection',
  '--disable-features=WebRtcHideLocalIpsWithMdns', '--use-fake-ui-for-media-stream',
  '--use-fake-device-for-media-stream'];

// The colour of one point of an image element, read through a canvas.
export async function pikselRengi(sayfa, secici, oranX = 0.1, oranY = 0.1) {
  return sayfa.evaluate(([s, ox, oy]) => {
    const img = document.querySelector(s);
    if (!img || !img.naturalWidth) return null;
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const p = g.getImageData(Math.floor(c.width * ox), Math.floor(c.height * oy), 1, 1).data;
    return [p[0], p[1], p[2]];
  }, [secici, oranX, oranY]);
}

export function yakin(renk, hedef, tolerans = 40) {
  return !!renk && renk.every((d, i) => Math.abs(d - hedef[i]) <= tolerans);
}

// The colour of what the watch page shows: its WebRTC video while that plays
// (read from a screenshot), else the MJPEG picture.
export async function gosterilenRenk(sayfa) {
  const video = await sayfa.evaluate(() => {
    const v = document.querySelector('#video');
    return !!v && !v.hidden && v.videoWidth > 0;
  });
  return video ? ortaRenk(sayfa, '#video') : pikselRengi(sayfa, '#ekran');
}

// Signs in with the PIN on `sayfa`: `yol` of `program`, opened without a
// session, leads to the sign-in page, and signing in brings the browser back.
export async function pinleGir(sayfa, program, yol) {
  await sayfa.goto(program.adres + yol);
  await sayfa.waitForURL(/\/giris\?sonra=/);
  await sayfa.fill('#pin', program.pin);
  await sayfa.click('#giris');
  await sayfa.waitForURL(program.adres + yol);
}

// A page signed in on `yol`, in a browser context of its own (own cookies and
// storage, Turkish UI): a device of its own. `sayfa.context()` closes it.
export async function girisliSayfa(tarayici, program, yol = '/yardim') {
  const sayfa = await (await tarayici.newContext({ locale: 'tr-TR' })).newPage();
  await pinleGir(sayfa, program, yol);
  return sayfa;
}

// What a test file runs against: its own X display (starting red), a data
// directory, the program and Chromium. `kur` in before, `kapat` in after;
// `kapat` also tidies up after a `kur` that failed half-way.
export function dunya({ tarayiciArgumanlari = [] } = {}) {
  const d = {
    async kur() {
      d.ekran = await ekranBaslat();
      d.ekran.renk('#d01010');
      d.veri = veriKlasoru();
      d.port = await bosPort();
      await d.programiBaslat();
      d.tarayici = await tarayiciAc(tarayiciArgumanlari);
    },
    // The program (again), on the same data directory and port.
    async programiBaslat() {
      d.program = await programBaslat({ veri: d.veri.yol, port: d.port, display: d.ekran.display });
      return d.program;
    },
    async kapat() {
      await d.tarayici?.close();
      await d.program?.durdur();
      await d.ekran?.kapat();
      d.veri?.sil();
    },
  };
  return d;
}

// A PulseAudio daemon of our own with one null sink as the default output,
// so that the program has speakers to capture. Give the program `env`; the
// daemon never suspends the sink, needs no D-Bus and runs as root too.
// `cal` plays a sine tone on the sink and resolves when it has finished.
export async function sesBaslat() {
  const { writeFileSync, chmodSync, existsSync } = await import('node:fs');
  const klasor = mkdtempSync(join(tmpdir(), 'morvanta-ses-'));
  chmodSync(klasor, 0o700);
  const soket = join(klasor, 'native');
  const hoparlor = 'morvanta_deneme';
  writeFileSync(join(klasor, 'ayar.pa'), [
    `load-module module-null-sink sink_name=${hoparlor} rate=48000 channels=2`,
    `set-default-sink ${hoparlor}`,
    `load-module module-native-protocol-unix auth-anonymous=1 socket=${soket}`,
  ].join('\n') + '\n');
  const env = { XDG_RUNTIME_DIR: klasor, PULSE_SERVER: `unix:${soket}` };
  const cocukOrtami = { ...process.env, ...env, HOME: klasor };
  delete cocukOrtami.DBUS_SESSION_BUS_ADDRESS;
  const daemon = spawn('pulseaudio', ['-n', '-F', join(klasor, 'ayar.pa'), '--daemonize=no', '--system=false',
    '--exit-idle-time=-1', '--use-pid-file=no', '--disallow-exit', `--log-target=file:${join(klasor, 'pulse.log')}`],
  { env: cocukOrtami, stdio: 'ignore' });
  let baslamadi = null;
  daemon.on('error', (e) => { baslamadi = e; });
  const calanlar = new Set();
  const bitir = (c) => new Promise((r) => {
    if (bitti(c) || c.pid === undefined) return r();
    c.once('exit', r);
    c.kill('SIGTERM');
  });
  const kapat = async () => {
    await Promise.all([...calanlar].map(bitir));
    await bitir(daemon);
    rmSync(klasor, { recursive: true, force: true });
  };
  try {
    await kosulBekle(() => {
      if (baslamadi) throw new Error(`pulseaudio baslatilamadi: ${baslamadi.message}`);
      if (bitti(daemon)) throw new Error(`pulseaudio bitti:\n${readFileSync(join(klasor, 'pulse.log'), 'utf8')}`);
      return existsSync(soket);
    }, { ne: 'pulseaudio' });
    execFileSync('pactl', ['info'], { env: cocukOrtami, stdio: 'ignore' });
  } catch (e) {
    await kapat();
    throw e;
  }
  let sira = 0;
  return {
    env,
    hoparlor,
    cal(saniye = 1, hz = 440) {
      const kare = Math.round(saniye * 48000);
      const wav = Buffer.alloc(44 + kare * 4);
      wav.write('RIFF', 0); wav.writeUInt32LE(36 + kare * 4, 4); wav.write('WAVEfmt ', 8);
      wav.writeUInt32LE(16, 16); wav.writeUInt16LE(1, 20); wav.writeUInt16LE(2, 22);
      wav.writeUInt32LE(48000, 24); wav.writeUInt32LE(48000 * 4, 28); wav.writeUInt16LE(4, 32);
      wav.writeUInt16LE(16, 34); wav.write('data', 36); wav.writeUInt32LE(kare * 4, 40);
      for (let i = 0; i < kare; i++) {
        const s = Math.round(16000 * Math.sin(2 * Math.PI * hz * i / 48000));
        wav.writeInt16LE(s, 44 + i * 4);
        wav.writeInt16LE(s, 46 + i * 4);
      }
      const dosya = join(klasor, `ton-${++sira}.wav`);
      writeFileSync(dosya, wav);
      const c = spawn('paplay', [`--device=${hoparlor}`, dosya], { env: cocukOrtami, stdio: 'ignore' });
      calanlar.add(c);
      return new Promise((r) => {
        const bitti = (kod) => { calanlar.delete(c); r(kod); };
        c.once('exit', bitti);
        c.once('error', () => bitti(null));
      });
    },
    kapat,
  };
}
