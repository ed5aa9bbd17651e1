// English texts for browsers whose language is not Turkish. Turkish browsers get nothing.
(function () {
  'use strict';
  var dil = String(navigator.language || '').toLowerCase();
  if (dil.indexOf('tr') === 0) return;

  var SOZLUK = {
    // Shared
    'Morvanta': 'Morvanta',
    'Sunucuya ulaşılamadı.': 'Cannot reach the server.',
    'İzleme adresi': 'Watch address',
    'İzleme adresinin karekodu': 'QR code of the watch address',
    'Oda kodu': 'Room code',
    'Giriş yap': 'Sign in',

    // Sign-in
    'Giriş · Morvanta': 'Sign in · Morvanta',
    'Devam etmek için giriş yapın.': 'Sign in to continue.',
    'PIN veya oda kodu': 'PIN or room code',
    'Televizyonda görünen oda kodu da PIN yerine geçer.': 'The room code shown on the TV works as well.',
    'PIN veya oda kodunu girin.': 'Enter the PIN or the room code.',
    'Giriş yapılamadı.': 'Could not sign in.',
    'PIN hatalı': 'Wrong PIN',

    // Setup
    'Kurulum · Morvanta': 'Setup · Morvanta',
    'Morvanta kurulumu': 'Morvanta setup',
    "Panel PIN'i": 'Panel PIN',
    'Bu kod bir daha gösterilmez; not alın.': 'This code will not be shown again; write it down.',
    'Telefondan veya başka bir bilgisayardan panele girerken bu PIN sorulur.':
      'This PIN is asked for when the panel is opened from a phone or another computer.',
    'PIN daha önce gösterildi. Unuttuysanız yeni bir PIN oluşturun.':
      'The PIN has already been shown. If you have forgotten it, create a new PIN.',
    'Yeni PIN oluştur': 'Create a new PIN',
    'Bu bilgisayarın adı': "This computer's name",
    'Adı panelden değiştirebilirsiniz.': 'You can change the name in the panel.',
    'Televizyonun veya telefonun tarayıcısında bu adresi açın ya da karekodu okutun.':
      "Open this address in the TV's or phone's browser, or scan the QR code.",
    'Panele git': 'Go to the panel',
    'Bu sayfa için PIN ile giriş yapmanız gerekir.': 'Sign in with the PIN to use this page.',
    'Yeni bir PIN oluşturulsun mu? Eski PIN artık geçmez.': 'Create a new PIN? The old PIN will stop working.',
    'PIN oluşturulamadı.': 'Could not create a PIN.',
    'Yeni PIN oluşturuldu.': 'New PIN created.',

    // Watch page
    'Bağlantı bekleniyor…': 'Waiting for the connection…',
    'Yönetmek için:': 'To manage:',
    'Bu ekranda şu an bir şey gösterilmiyor.': 'Nothing is shown on this screen at the moment.',
    'Bir görüntü göndermek için panele gidin:': 'To send a picture here, open the panel:',
    'Bu ekranın adı:': "This screen's name:",
    'Bu ekranın adı': "This screen's name",
    'Panelde ekran bu adla görünür.': 'The panel lists the screen under this name.',
    'Ekrana ad ver': 'Name this screen',
    'Vazgeç': 'Cancel',
    'Onayla': 'Approve',
    'Reddet': 'Refuse',
    '{0} bu ekranda {1} göstermek istiyor': '{0} wants to show {1} on this screen',
    'Bir bilgisayar': 'A computer',
    'bir görüntü': 'a picture',
    'Olmadı, yeniden deneyin.': 'That did not work; try again.',
    'İstek artık geçerli değil': 'The request is no longer valid',

    // Access requests (sign-in page and approval page)
    'ya da': 'or',
    'PIN bilmiyorsanız': 'Without a PIN',
    'Bu cihaz bir istek gönderir; bilgisayarın başındaki kişi onaylayınca devam edersiniz.':
      'This device sends a request; you continue once the person at the computer approves it.',
    'Bu cihazın adı (isteğe bağlı)': "This device's name (optional)",
    'Örneğin: Salon televizyonu': 'For example: Living room TV',
    'Bu cihaz için erişim iste': 'Ask for access for this device',
    'Bilgisayarın başındaki kişi, bu kodu gösteren isteği onaylamalı:':
      'The person at the computer must approve the request that shows this code:',
    'Onay bekleniyor…': 'Waiting for approval…',
    'İstek gönderilemedi.': 'Could not send the request.',
    'Onaylandı.': 'Approved.',
    'İstek reddedildi': 'The request was refused',
    'İsteğin süresi doldu. Yeniden isteyebilirsiniz.': 'The request has lapsed. You can ask again.',
    'Çok fazla bekleyen istek var, biraz sonra deneyin': 'Too many requests are waiting; try again a little later',
    'Bu cihazın bekleyen isteği zaten var': 'This device already has a waiting request',
    'Onay bekleyen istekler · Morvanta': 'Waiting requests · Morvanta',
    'Onay bekleyen istekler': 'Requests waiting for approval',
    'Bir cihaz ya da bilgisayar izin istiyor. Kodu, isteyen cihazın ekranındaki kodla karşılaştırın; yalnızca tanıdığınız istekleri onaylayın.':
      "A device or a computer asks for permission. Compare the code with the one on the asking device's screen; approve only requests you recognise.",
    'Bekleyen istekler': 'Waiting requests',
    'Şu an onay bekleyen bir istek yok.': 'No request is waiting for approval.',
    'Cihaz erişimi': 'Device access',
    'Makine eşleşmesi': 'Machine pairing',
    'Yansıtma isteği': 'Mirroring request',
    'Uzaktan kontrol': 'Remote control',
    'İstek': 'Request',
    'Adres:': 'Address:',
    'Gösterilmek istenen:': 'To be shown:',
    'Kod': 'Code',
    'Onaylandı:': 'Approved:',
    'Reddedildi:': 'Refused:',

    // Panel
    'Panel · Morvanta': 'Panel · Morvanta',
    'Yardım': 'Help',
    'Çıkış': 'Sign out',
    'Bu bilgisayar': 'This computer',
    'Ekranın canlı önizlemesi': 'Live preview of the screen',
    'Görüntü henüz yok': 'No picture yet',
    'Bilgisayarın adı': 'Computer name',
    'Örneğin: Sınıf 3 öğretmen masası': "For example: Room 3 teacher's desk",
    'Kaydet': 'Save',
    'Ad boş olamaz': 'The name cannot be empty',
    'Ad kaydedildi.': 'Name saved.',
    'Kaydedilemedi.': 'Could not save.',
    'Ne paylaşılsın?': 'What should be shared?',
    'Listeyi yenile': 'Refresh the list',
    'Tüm ekran': 'Whole screen',
    '(simge durumunda)': '(minimised)',
    'Pencere listesi alınamadı.': 'Could not get the window list.',
    'Paylaşılan pencere:': 'Shared window:',
    'Tüm ekran paylaşılıyor': 'Sharing the whole screen',
    'Pencere bulunamadı; liste yenilenmiş olabilir': 'Window not found; the list may have changed',
    'Yakalama yok': 'No capture running',
    'Seçilemedi.': 'Could not select it.',
    'Televizyonda veya telefonda bu adresi açın ya da karekodu okutun.':
      'Open this address on a TV or phone, or scan the QR code.',
    'İzleme sayfasını aç': 'Open the watch page',
    'Oda kodu açık': 'Room code on',
    'Açıkken izleme ekranında her saat değişen bir kod görünür. Odadakiler PIN yerine bu kodla girebilir.':
      'When on, the watch screen shows a code that changes every hour. People in the room can sign in with it instead of the PIN.',
    'Şu anki kod:': 'Current code:',
    'Oda kodunu açıp kapatmak için PIN ile giriş yapın.': 'Sign in with the PIN to switch the room code on or off.',
    'Oda kodu açıldı.': 'Room code switched on.',
    'Oda kodu kapatıldı.': 'Room code switched off.',
    'Değiştirilemedi.': 'Could not change it.',
    'PIN değiştir': 'Change PIN',
    'Mevcut PIN': 'Current PIN',
    'Yeni PIN (en az 4 rakam)': 'New PIN (at least 4 digits)',
    "PIN'i değiştir": 'Change the PIN',
    "Mevcut PIN'i girin.": 'Enter the current PIN.',
    'Mevcut PIN hatalı': 'The current PIN is wrong',
    'Yeni PIN en az 4 rakam olmalı': 'The new PIN must have at least 4 digits',
    'PIN değiştirildi': 'PIN changed',
    'PIN değiştirilemedi.': 'Could not change the PIN.',
    'Ekranlar ve yansıtma': 'Screens and mirroring',
    'Bir kaynak ve bir ya da daha çok hedef seçip “Yansıt”a basın. Bir ekran, yansıtmayı kendi üzerinde onaylar.':
      'Choose a source and one or more targets, then press “Mirror”. A screen approves the mirroring on itself.',
    'Henüz bağlı ekran yok. Televizyonda veya telefonda izleme adresini açın; ekran burada belirir.':
      'No screen is attached yet. Open the watch address on a TV or phone; the screen appears here.',
    'Yansıt': 'Mirror',
    'Durdur': 'Stop',
    'Bilgisayar': 'Computer',
    'Misafir sunumu': 'Guest presentation',
    'Harici kaynak': 'External source',
    'Telefon': 'Phone',
    'Ekran': 'Screen',
    'Eşleşmemiş bilgisayar': 'Unpaired computer',
    'Gösterilen:': 'Showing:',
    'Gecikme:': 'Delay:',
    'Onay bekleniyor:': 'Waiting for approval:',
    'Şu an ulaşılamıyor': 'Unreachable at the moment',
    'Kaynak olarak seç': 'Use as the source',
    'Hedef olarak seç': 'Use as a target',
    'Bu ekranda göster': 'Show on this screen',
    'Boş': 'Empty',
    'Tamam': 'Done',
    'Olmadı': 'Failed',
    'Onay bekleniyor': 'Waiting for approval',
    'Durduruldu': 'Stopped',
    'Yansitildi': 'Mirrored',
    'Zaten bos': 'Already empty',
    'Pencere aciliyor': 'Opening the window',
    'Tarayici acilamadi': 'Could not start a browser',
    'Bu ekran artik bagli degil': 'This screen is no longer attached',
    'Bu ekran artık bağlı değil': 'This screen is no longer attached',
    'Hedef seçilmedi': 'No target chosen',
    'Kaynak listede yok': 'The source is not in the list',
    'Ekranlar kaynak olamaz': 'Screens cannot be sources',
    'Hedef cihaz listede yok': 'The target is not in the list',
    'Bir cihaz kendini gösteremez': 'A device cannot show itself',
    'Misafir sunumu yalnızca aynı makineye bağlı ekranlara yapılabilir':
      'A guest presentation can only go to screens attached to the same machine',
    'Her bilgisayar, kendisine bağlı ekranlar ve kaynaklarla birlikte gösterilir.':
      'Every computer is shown with the screens and sources attached to it.',
    'Eşleşmiş, ulaşılabilir': 'Paired, reachable',
    'Çevrim dışı': 'Offline',
    'Eşleşmemiş': 'Not paired',
    'Eşleşme düştü': 'Pairing lapsed',
    'Uyandır': 'Wake up',
    'Eşleş': 'Pair',
    'Yeniden eşleş': 'Pair again',
    'Listeden çıkar': 'Remove from the list',
    'Listeden çıkarıldı': 'Removed from the list',
    'Bu adres listede yok': 'This address is not in the list',
    'Öteki bilgisayarda aynı kod görünür. Orada kodu karşılaştırıp onaylayın.':
      'The other computer shows the same code. Compare the code there and approve.',
    'Uyandırma paketi gönderiliyor…': 'Sending the wake-up packet…',
    'Uyandırmak için PIN ile giriş yapın.': 'Sign in with the PIN to wake computers up.',
    'Uyandırılamadı.': 'Could not wake it up.',
    'Uyandırma paketi gönderildi; açılması birkaç saniye sürebilir':
      'Wake-up packet sent; starting up may take a few seconds',
    'Bu makinenin MAC adresi bilinmiyor': "This machine's MAC address is not known",
    'Makine listede yok': 'The machine is not in the list',
    'Eşleşme başlatılıyor…': 'Starting the pairing…',
    'Eşleşme başlatılamadı.': 'Could not start the pairing.',
    'Eşleşmek için PIN ile giriş yapın.': 'Sign in with the PIN to pair.',
    'Öteki bilgisayarın onayı bekleniyor…': 'Waiting for the other computer to approve…',
    'Eşleşme tamamlanamadı.': 'The pairing could not be completed.',
    'Öteki bilgisayar eşleşmeyi reddetti.': 'The other computer refused the pairing.',
    'Eşleşme isteğinin süresi doldu. Yeniden deneyin.': 'The pairing request lapsed. Try again.',
    'Geçerli bir adres yazın': 'Type a valid address',
    'Geçerli bir IP adresi yazın': 'Type a valid IP address',

    // Network devices
    'Ağdaki cihazlar': 'Devices on the network',
    'Ağdaki televizyonlar, telefonlar, yazıcılar ve modemler. Telefonlar kendilerini duyurdukça listeye girer.':
      'TVs, phones, printers and routers on the network. Phones join the list as they announce themselves.',
    'Yeniden tara': 'Scan again',
    'Ağda henüz cihaz bulunamadı.': 'No device found on the network yet.',
    'Taranıyor…': 'Scanning…',
    'Son tarama:': 'Last scan:',
    'Televizyon': 'TV',
    'Yazıcı': 'Printer',
    'Modem': 'Router',
    'Türü bilinmiyor': 'Unknown kind',

    // Paired computers
    'Eşleşmiş bilgisayarlar': 'Paired computers',
    'Eşleşmiş bilgisayarların ekranları ve kaynakları bu panelde görünür. Eşleşmeyi kaldırırsanız o bilgisayar buradan yönetilemez.':
      'The screens and sources of paired computers appear in this panel. Once the pairing is removed, that computer can no longer be managed from here.',
    'Henüz eşleşmiş bilgisayar yok. Ağdaki bilgisayarlar yukarıda “Eşleş” düğmesiyle görünür.':
      'No computer is paired yet. Computers on the network appear above with a “Pair” button.',
    'Adresle ekle': 'Add by address',
    'Otomatik bulunamayan bir bilgisayarın adresini yazın, örneğin 192.168.1.20 ya da 192.168.1.20:8420.':
      'Type the address of a computer that is not found automatically, for example 192.168.1.20 or 192.168.1.20:8420.',
    'Bilgisayarın adresi': "The computer's address",
    'Yalnızca listeye ekle': 'Only add to the list',
    'MAC:': 'MAC:',
    'Eşleşme tarihi:': 'Paired on:',
    'Eşleşmeyi kaldır': 'Remove the pairing',
    '{0} ile eşleşme kaldırılsın mı? Bu bilgisayar o bilgisayarı artık yönetemez.':
      'Remove the pairing with {0}? This computer will no longer manage that computer.',
    'Eşleşmeyi kaldırmak için PIN ile giriş yapın.': 'Sign in with the PIN to remove a pairing.',
    'Eşleşme kaldırıldı': 'Pairing removed',
    'Bu makine listede yok': 'This machine is not in the list',
    'Eşleşme listesi alınamadı.': 'Could not get the list of paired computers.',
    'Bir adres yazın.': 'Type an address.',
    'Eklendi': 'Added',
    'Eklenemedi.': 'Could not add it.',

    // Enrolment code
    'Toplu katılım kodu': 'Enrolment code',
    'Çok sayıda bilgisayarı tek tek onaylamadan eşleştirmek için bir kod üretin. Kodu bilen her bilgisayar eşleşebilir; iş bitince kodu iptal edin.':
      'Issue a code to pair many computers without approving each one. Every computer that knows the code can pair; cancel the code when you are done.',
    'Kalan bilgisayar:': 'Computers left:',
    'Kalan süre:': 'Time left:',
    'Katılacak her bilgisayarda şu komutu çalıştırın:': 'Run this command on every computer that is to join:',
    'Kodu iptal et': 'Cancel the code',
    'Şu an geçerli bir katılım kodu yok.': 'There is no valid enrolment code at the moment.',
    'Yeni kod': 'New code',
    'Geçerlilik (dakika)': 'Valid for (minutes)',
    'Bilgisayar sayısı': 'Number of computers',
    'Kod üret': 'Issue a code',
    'Katılım kodu için PIN ile giriş yapın.': 'Sign in with the PIN to manage enrolment codes.',
    'Katılım kodları bu bilgisayarda kullanılamıyor.': 'Enrolment codes are not available on this computer.',
    'Katılım kodu üretildi.': 'Enrolment code issued.',
    'Katılım kodu iptal edildi.': 'Enrolment code cancelled.',
    'Geçerlilik 1 ile 1440 dakika arasında olmalı.': 'The validity must be between 1 and 1440 minutes.',
    'Bilgisayar sayısı 1 ile 500 arasında olmalı.': 'The number of computers must be between 1 and 500.',
    'Katılım kodu iptal edilsin mi? Kod hemen geçersiz olur.': 'Cancel the enrolment code? It stops working at once.',

    // Help
    'Yardım · Morvanta': 'Help · Morvanta',
    '← Panele dön': '← Back to the panel',
    'Panele dön': 'Back to the panel',
    'Bu bilgisayarı televizyonda göstermek': 'Showing this computer on a TV',
    'Televizyonun veya telefonun tarayıcısını açın.': "Open the TV's or phone's browser.",
    'Paneldeki izleme adresini yazın ya da karekodu telefonun kamerasıyla okutun.':
      "Type the watch address shown in the panel, or scan the QR code with the phone's camera.",
    "Sorulursa PIN'i veya oda kodunu girin.": 'If asked, enter the PIN or the room code.',
    'Görüntü tüm ekranı kaplar. Fare birkaç saniye kıpırdamazsa imleç gizlenir.':
      'The picture fills the screen. The pointer hides when the mouse is still for a few seconds.',
    'Giriş yapmak': 'Signing in',
    "Panel PIN'i, program ilk kez çalıştığında bir kez gösterilir.":
      'The panel PIN is shown once, when the program runs for the first time.',
    'Oda kodu açıksa, televizyon ekranının köşesinde görünen kod da PIN yerine geçer.':
      'When the room code is on, the code in the corner of the TV screen works instead of the PIN.',
    'Yalnızca bir pencereyi paylaşmak': 'Sharing only one window',
    'Panelde “Ne paylaşılsın?” bölümünden pencereyi seçin. Masaüstünüz, bildirimleriniz ve öteki pencereleriniz görünmez.':
      'In the panel, choose the window under “What should be shared?”. Your desktop, notifications and other windows stay hidden.',
    'Simge durumuna küçültülmüş pencere yerine bir bekleme görüntüsü çıkar; pencereyi yeniden açınca görüntü geri gelir.':
      'A minimised window is replaced by a waiting picture; the picture comes back when the window is restored.',
    'Her şeyi yeniden göstermek için “Tüm ekran” seçeneğini seçin.': 'To show everything again, choose “Whole screen”.',
    'Oda kodu ne işe yarar?': 'What is the room code for?',
    'Sınıfta veya toplantıda herkese PIN vermek yerine oda kodunu açın. Kod izleme ekranında görünür ve her saat değişir, böylece odadan ayrılan biri eski kodla giremez.':
      'In a class or a meeting, switch the room code on instead of giving everybody the PIN. The code appears on the watch screen and changes every hour, so someone who has left the room cannot sign in with an old code.',
    'Oda kodunu panelin “Oda kodu” bölümünden açıp kapatırsınız. Bunun için PIN ile giriş yapmış olmanız gerekir.':
      'Switch the room code on or off in the “Room code” section of the panel. You need to be signed in with the PIN for this.',
    "PIN'i değiştirmek": 'Changing the PIN',
    "Panelin “PIN değiştir” bölümüne mevcut PIN'i ve en az 4 rakamlı yeni PIN'i yazın.":
      'In the “Change PIN” section of the panel, type the current PIN and a new PIN of at least 4 digits.',
    "PIN'i unuttuysanız: bilgisayarda, görev çubuğundaki Morvanta simgesinin menüsünden “PIN ve kurulum bilgileri”ni açıp yeni PIN oluşturun.":
      'If you have forgotten the PIN: on the computer, open “PIN ve kurulum bilgileri” (PIN and setup) from the menu of the Morvanta icon in the taskbar and create a new PIN.',
    'Görüntü gelmiyorsa': 'If the picture does not appear',
    'Televizyon ve bilgisayar aynı ağda olmalı. Misafir Wi-Fi ağları cihazları çoğu zaman birbirinden ayırır.':
      'The TV and the computer must be on the same network. Guest Wi-Fi networks often keep devices apart.',
    'Bilgisayarın güvenlik duvarı, programın kullandığı bağlantı noktasına (port) izin vermeli.':
      "The computer's firewall must allow the port the program uses.",
    'Bilgisayarda birden fazla ağ bağlantısı varsa, program açılırken gösterilen başka bir yerel adresi deneyin.':
      'If the computer has more than one network connection, try another local address shown when the program starts.',
    'Bağlantı koparsa izleme sayfası kendiliğinden yeniden bağlanır; sayfayı yenilemeniz gerekmez.':
      'If the connection drops, the watch page reconnects by itself; there is no need to reload it.',
    // Watch page over WebRTC
    'Sesi açmak için dokunun': 'Tap to turn the sound on',
    'Kontrol izni verildi': 'Control granted',
    'Kontrol izni verilmedi': 'Control not granted',
    'İzin bekleniyor; bilgisayardaki kişi onaylamalı': 'Waiting for permission; the person at the computer must approve',
    'Bilgisayar girdiyi kabul etmedi': 'The computer did not accept the input',
    'Bilgisayarın panosu alındı': "The computer's clipboard was received",
    // Guest presenting
    'Sunum yap · Morvanta': 'Present · Morvanta',
    'Ekranını paylaş': 'Share your screen',
    'Adınız': 'Your name',
    'Misafir': 'Guest',
    'Ekranı / pencereyi paylaş': 'Share screen / window',
    'Kamera': 'Camera',
    'Bu tarayıcı sunum yapamıyor. Güncel bir Chrome, Edge, Firefox ya da Safari kullanın.':
      'This browser cannot present. Use a current Chrome, Edge, Firefox or Safari.',
    'Sunum hazır': 'Ready to present',
    'ekran izliyor': 'screens watching',
    'Görüntünüzü bir ekranda göstermek için yöneticiden panelde sizi kaynak olarak seçmesini isteyin.':
      'To show your picture on a screen, ask the administrator to choose you as the source in the panel.',
    'Panel:': 'Panel:',
    'Sunumu bitir': 'End presentation',
    'Paylaşım izni verilmedi.': 'Sharing was not allowed.',
    'Görüntü alınamadı.': 'No picture could be taken.',
    'Kayıt olmadı.': 'Registration failed.',
    'Misafir sınırı doldu': 'The guest limit is reached',
    'Misafir sunumu kapalı': 'Guest presenting is off',
    'Misafirler ekranlarını veya kameralarını kurulum yapmadan bu adresten paylaşır; sonra aşağıdaki listede kaynak olarak görünürler.':
      'Guests share their screen or camera from this address without installing anything; they then appear as sources in the list below.',
    'Misafir sunumu adresinin karekodu': 'QR code of the guest presentation address',
    'Tarayıcılar ekran ve kamera paylaşımına yalnızca güvenli bağlantıda izin verir:':
      'Browsers allow screen and camera sharing only over a secure connection:'
  };

  // Messages that carry a number.
  var KALIPLAR = [
    [/^Çok fazla deneme\. (\d+) sn bekleyin\.$/, 'Too many attempts. Wait $1 s.'],
    // Mirroring results, which name a device
    [/^(.+) ile önce eşleşin$/, 'Pair with $1 first'],
    [/^(.+) kendi panelinden yayınlamalı; her cihaz kendi ekranını yansıtır$/,
      '$1 must mirror from its own panel; every device mirrors its own screen'],
    [/^(.+) şu an ulaşılabilir değil$/, '$1 cannot be reached right now'],
    [/^(.+) yalnızca aynı ağdaki ekranlara yansıtılabilir$/, '$1 can only be mirrored to screens on the same network'],
    [/^(.+) yanıt vermedi \((.*)\)$/, '$1 did not answer ($2)'],
    [/^(\d+) cihaza gönderildi$/, 'Sent to $1 devices'],
    [/^(\d+) cihaza gönderildi, (\d+) tanesinde olmadı$/, 'Sent to $1 devices, failed on $2'],
    [/^(\d+) cihazda olmadı: (.+)$/, 'Failed on $1 devices: $2'],
    // Pairing and waking
    [/^(.+) ile eşleşildi$/, 'Paired with $1'],
    [/^(.+) eklendi$/, '$1 added'],
    [/^(\d+) makineye gönderildi, (\d+) tanesinde olmadı$/, 'Sent to $1 machines, failed on $2'],
    // Time left of the enrolment code
    [/^(\d+) sa (\d+) dk$/, '$1 h $2 min'],
    [/^(\d+) dk (\d+) sn$/, '$1 min $2 s']
  ];

  var sahip = Object.prototype.hasOwnProperty;

  function cevir(metin) {
    if (typeof metin !== 'string') return metin;
    var oz = metin.replace(/\s+/g, ' ').trim();
    if (!oz) return metin;
    var yeni = sahip.call(SOZLUK, oz) ? SOZLUK[oz] : null;
    for (var i = 0; yeni === null && i < KALIPLAR.length; i++) {
      if (KALIPLAR[i][0].test(oz)) yeni = oz.replace(KALIPLAR[i][0], KALIPLAR[i][1]);
    }
    if (yeni === null) return metin;
    // Keep the surrounding blanks, which separate the text from its neighbours.
    return metin.match(/^\s*/)[0] + yeni + metin.match(/\s*$/)[0];
  }

  var NITELIKLER = ['placeholder', 'title', 'aria-label', 'alt'];

  function atlanir(oge) {
    return oge.tagName === 'SCRIPT' || oge.tagName === 'STYLE' || oge.getAttribute('translate') === 'no';
  }

  // True when the node or one of its ancestors must stay as it is (names, addresses, codes).
  function korunur(dugum) {
    for (var d = dugum; d && d.nodeType === 1; d = d.parentNode) {
      if (atlanir(d)) return true;
    }
    return false;
  }

  function metinCevir(dugum) {
    var yeni = cevir(dugum.nodeValue);
    if (yeni !== dugum.nodeValue) dugum.nodeValue = yeni;
  }

  function nitelikCevir(oge, ad) {
    var eski = oge.getAttribute(ad);
    if (eski === null) return;
    var yeni = cevir(eski);
    if (yeni !== eski) oge.setAttribute(ad, yeni);
  }

  function gez(dugum) {
    if (dugum.nodeType === 3) { metinCevir(dugum); return; }
    if (dugum.nodeType !== 1 || atlanir(dugum)) return;
    for (var i = 0; i < NITELIKLER.length; i++) nitelikCevir(dugum, NITELIKLER[i]);
    for (var c = dugum.firstChild; c; c = c.nextSibling) gez(c);
  }

  function basla() {
    document.documentElement.setAttribute('lang', 'en');
    gez(document.documentElement);
  }

  window.cevir = cevir;

  if (window.MutationObserver) {
    new MutationObserver(function (kayitlar) {
      for (var i = 0; i < kayitlar.length; i++) {
        var k = kayitlar[i];
        if (k.type === 'childList') {
          if (korunur(k.target)) continue;
          for (var j = 0; j < k.addedNodes.length; j++) gez(k.addedNodes[j]);
        } else if (k.type === 'characterData') {
          if (!korunur(k.target.parentNode)) metinCevir(k.target);
        } else if (k.type === 'attributes') {
          if (!korunur(k.target)) nitelikCevir(k.target, k.attributeName);
        }
      }
    }).observe(document.documentElement, {
      childList: true, subtree: true, characterData: true,
      attributes: true, attributeFilter: NITELIKLER
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', basla);
  else basla();
})();
