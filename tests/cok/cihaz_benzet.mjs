// Simulated devices of a network scan, run inside a namespace:
//   tv IP       answers SSDP searches; serves its description on port 8008
//   yazici IP   answers mDNS questions with its printer service and name
//   telefon IP  only announces itself by mDNS every half second; answers nothing
//   sessiz IP   accepts TCP on port 80 and says nothing
//   yonlendirici IP   a router that speaks no SSDP: answers HTTP on port 80
//               and prints "istek <path>" for every request it gets
//   sahte IP ARAYUZ KONUM...   hears multicast searches on the address
//               ARAYUZ (not on IP) and answers each one with a forged source
//               IP, one answer per LOCATION given
// Prints "hazir" once listening; ends by itself after `sure` seconds (default 60).
import dgram from 'node:dgram';
import http from 'node:http';
import net from 'node:net';

const [tur, ip, sureMetin] = process.argv.slice(2);
setTimeout(() => process.exit(0), Number(sureMetin || 60) * 1000).unref();
const hazir = () => process.stdout.write('hazir\n');
const hata = (e) => { process.stderr.write(`${e.message}\n`); process.exit(1); };

function ad(metin) {
  const parcalar = metin.split('.').filter(Boolean).map((p) => {
    const b = Buffer.from(p, 'utf8');
    return Buffer.concat([Buffer.from([b.length]), b]);
  });
  return Buffer.concat([...parcalar, Buffer.from([0])]);
}
function kayit(sahip, tip, veri) {
  const sabit = Buffer.alloc(10);
  sabit.writeUInt16BE(tip, 0);
  sabit.writeUInt16BE(0x8001, 2);
  sabit.writeUInt32BE(120, 4);
  sabit.writeUInt16BE(veri.length, 8);
  return Buffer.concat([ad(sahip), sabit, veri]);
}
function txt(diziler) {
  return Buffer.concat(diziler.map((d) => Buffer.concat([Buffer.from([Buffer.byteLength(d)]), Buffer.from(d)])));
}
function yanit(kayitlar) {
  const bas = Buffer.alloc(12);
  bas.writeUInt16BE(0x8400, 2);
  bas.writeUInt16BE(kayitlar.length, 6);
  return Buffer.concat([bas, ...kayitlar]);
}
const ipBayt = (a) => Buffer.from(a.split('.').map(Number));

if (tur === 'tv') {
  const tanim = '<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>' +
    '<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType><friendlyName>Salon TV</friendlyName>' +
    '<manufacturer>Samsung Electronics</manufacturer><modelName>UE55AU7100</modelName></device></root>';
  const sunucu = http.createServer((istek, cevap) => {
    cevap.writeHead(istek.url === '/tanim.xml' ? 200 : 404, { 'Content-Type': 'text/xml' });
    cevap.end(istek.url === '/tanim.xml' ? tanim : '');
  });
  sunucu.on('error', hata);
  const s = dgram.createSocket({ type: 'udp4', reuseAddr: true });
  s.on('error', hata);
  s.on('message', (m, kimden) => {
    if (!m.toString().startsWith('M-SEARCH')) return;
    const c = 'HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\n' +
      `LOCATION: http://${ip}:8008/tanim.xml\r\nSERVER: Tizen/6.0 UPnP/1.0\r\n` +
      'ST: urn:dial-multiscreen-org:service:dial:1\r\nUSN: uuid:tv-1::urn:dial-multiscreen-org:service:dial:1\r\n\r\n';
    s.send(c, kimden.port, kimden.address);
  });
  sunucu.listen(8008, ip, () => s.bind(1900, () => { s.addMembership('239.255.255.250', ip); hazir(); }));
} else if (tur === 'yazici') {
  const ornek = 'Ofis Yazicisi._ipp._tcp.local';
  const c = yanit([
    kayit('_ipp._tcp.local', 12, ad(ornek)),
    kayit(ornek, 33, Buffer.concat([Buffer.from([0, 0, 0, 0, 2, 0x77]), ad('ofis-yazici.local')])),
    kayit(ornek, 16, txt(['ty=HP LaserJet M404', 'md=LaserJet M404'])),
    kayit('ofis-yazici.local', 1, ipBayt(ip)),
  ]);
  const giden = dgram.createSocket('udp4');
  const s = dgram.createSocket({ type: 'udp4', reuseAddr: true });
  s.on('error', hata);
  s.on('message', (m, kimden) => {
    if (m.length < 12 || (m.readUInt16BE(2) & 0x8000)) return;  // answers are not questions
    giden.send(c, kimden.port, kimden.address);
  });
  giden.bind(0, ip, () => s.bind(5353, () => { s.addMembership('224.0.0.251', ip); hazir(); }));
} else if (tur === 'telefon') {
  const c = yanit([
    kayit('Ayse-iPhone.local', 1, ipBayt(ip)),
    kayit('_companion-link._tcp.local', 12, ad('Ayse._companion-link._tcp.local')),
  ]);
  const s = dgram.createSocket({ type: 'udp4', reuseAddr: true });
  s.on('error', hata);
  s.bind(0, ip, () => {
    s.setMulticastInterface(ip);
    setInterval(() => s.send(c, 5353, '224.0.0.251'), 500);
    hazir();
  });
} else if (tur === 'sessiz') {
  const s = net.createServer((b) => b.destroy());
  s.on('error', hata);
  s.listen(80, ip, hazir);
} else if (tur === 'yonlendirici') {
  const s = http.createServer((istek, cevap) => {
    process.stdout.write(`istek ${istek.url}\n`);
    cevap.writeHead(200, { 'Content-Type': 'text/xml' });
    cevap.end('<root><device><friendlyName>Yonlendirici</friendlyName></device></root>');
  });
  s.on('error', hata);
  s.listen(80, ip, hazir);
} else if (tur === 'sahte') {
  const [arayuz, ...konumlar] = process.argv.slice(5);
  // Bound to the group address only: a unicast search to IP never reaches it.
  const dinle = dgram.createSocket({ type: 'udp4', reuseAddr: true });
  const giden = dgram.createSocket('udp4');
  dinle.on('error', hata);
  giden.on('error', hata);
  dinle.on('message', (m, kimden) => {
    if (!m.toString().startsWith('M-SEARCH')) return;
    for (const konum of konumlar)
      giden.send(`HTTP/1.1 200 OK\r\nLOCATION: ${konum}\r\nST: upnp:rootdevice\r\n\r\n`, kimden.port, kimden.address);
  });
  giden.bind(0, ip, () => dinle.bind(1900, '239.255.255.250', () => {
    dinle.addMembership('239.255.255.250', arayuz);
    hazir();
  }));
} else {
  hata(new Error(`bilinmeyen tur: ${tur}`));
}
