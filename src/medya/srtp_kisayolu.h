#pragma once
// webrtcbin's SRTP encoder (srtpenc, on libsrtp over NSS) builds a new
// cipher context for every packet: with ten viewers that was the largest
// part of what each one cost. Once DTLS has given an encoder its key, the
// RTP packets of each of its streams are protected here instead, with the
// same key and the same packet index, and go on past it; RTCP stays with
// srtpenc. A key or cipher not handled here leaves srtpenc doing it all,
// unless the key has already carried packets here: those are then dropped,
// since libsrtp would start the key's streams again at index zero.
#include "medya/gst.h"

namespace morvanta::medya {

// Takes over the RTP protection of an srtpenc element, with the streams it
// has and those it gets later; call before its key is set. Returns at once.
void srtp_kisayolu(GstElement* srtpenc);

}  // namespace morvanta::medya
