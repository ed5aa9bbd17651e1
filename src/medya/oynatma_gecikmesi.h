#pragma once
// Asks the viewer's browser to show each picture as soon as it is decoded,
// instead of holding it in a smoothing buffer: the RTP header extension
// "playout-delay" with a minimum and maximum of zero, named in the offer
// and carried by every video packet. A browser that does not know it
// ignores it.
typedef struct _GstElement GstElement;

namespace morvanta::medya::oynatma_gecikmesi {

constexpr int UZANTI_NO = 12;  // one-byte header ids run from 1 to 14
constexpr const char* ADRES = "http://www.webrtc.org/experiments/rtp-hdrext/playout-delay";

// `suzgec`: an element downstream of the payloader with a "caps" property
// (a capsfilter, an appsink); it gets the video RTP caps with the extension
// named. `odeyici`: the payloader, whose packets get the extension.
void kur(GstElement* suzgec, GstElement* odeyici);

}  // namespace morvanta::medya::oynatma_gecikmesi
