// One pixel of a PNG screenshot. Reading a <video> back through a canvas
// gives wrong colours in headless Chromium without a GPU, while what the
// page shows is right: tests that check a video look at the screenshot.
import { inflateSync } from 'node:zlib';

export function pngPikseli(png, x, y) {
  let en = 0, boy = 0, renk = 0;
  const parcalar = [];
  for (let i = 8; i < png.length;) {
    const uzunluk = png.readUInt32BE(i);
    const tur = png.toString('ascii', i + 4, i + 8);
    const veri = png.subarray(i + 8, i + 8 + uzunluk);
    if (tur === 'IHDR') { en = veri.readUInt32BE(0); boy = veri.readUInt32BE(4); renk = veri[9]; }
    if (tur === 'IDAT') parcalar.push(veri);
    i += 12 + uzunluk;
  }
  const bpp = renk === 6 ? 4 : 3;  // RGBA or RGB, 8 bits
  const satir = en * bpp;
  const ham = inflateSync(Buffer.concat(parcalar));
  const cikti = Buffer.alloc(satir * boy);
  for (let s = 0; s < boy; s++) {
    const filtre = ham[s * (satir + 1)];
    for (let b = 0; b < satir; b++) {
      const v = ham[s * (satir + 1) + 1 + b];
      const sol = b >= bpp ? cikti[s * satir + b - bpp] : 0;
      const ust = s > 0 ? cikti[(s - 1) * satir + b] : 0;
      const solUst = s > 0 && b >= bpp ? cikti[(s - 1) * satir + b - bpp] : 0;
      let t = 0;
      if (filtre === 1) t = sol;
      else if (filtre === 2) t = ust;
      else if (filtre === 3) t = (sol + ust) >> 1;
      else if (filtre === 4) {
        const p = sol + ust - solUst, pa = Math.abs(p - sol), pb = Math.abs(p - ust), pc = Math.abs(p - solUst);
        t = pa <= pb && pa <= pc ? sol : pb <= pc ? ust : solUst;
      }
      cikti[s * satir + b] = (v + t) & 255;
    }
  }
  const o = y * satir + x * bpp;
  return [cikti[o], cikti[o + 1], cikti[o + 2]];
}

// The colour at the middle of an element, as the page shows it.
export async function ortaRenk(sayfa, secici) {
  const e = await sayfa.$(secici);
  if (!e) return null;
  const kutu = await e.boundingBox();
  if (!kutu || kutu.width < 4 || kutu.height < 4) return null;
  const png = await sayfa.screenshot({ clip: { x: kutu.x + kutu.width / 2 - 1, y: kutu.y + kutu.height / 2 - 1,
    width: 2, height: 2 } });
  return pngPikseli(png, 0, 0);
}
