// A whole network scan of a /24 with four simulated devices (a TV with a
// description, a printer answering mDNS, a phone that only announces
// itself, a silent host) on the namespaces of scripts/ag_ortami: the time
// from POST /api/tara until the list says the scan is over, several rounds.
import { kur, kaldir, taraVeBekle } from '../../tests/cok/tarama_ortami.mjs';

const TUR = Number(process.env.TARAMA_TUR || 3);
let o;
try {
  o = await kur(8530);
  const sureler = [];
  let cihaz = 0;
  for (let i = 0; i < TUR; i++) {
    const { saniye, liste } = await taraVeBekle(o.A);
    sureler.push(saniye);
    cihaz = liste.cihazlar.length;
  }
  sureler.sort((a, b) => a - b);
  console.log(`scans ${TUR}, devices listed ${cihaz}`);
  console.log(`seconds: fastest ${sureler[0].toFixed(2)}, median ${sureler[Math.floor(TUR / 2)].toFixed(2)}, ` +
    `slowest ${sureler[TUR - 1].toFixed(2)}`);
  console.log('goal: a full scan of the /24 in at most 6 s');
} finally {
  await kaldir(o);
}
