#pragma once
// How much of the processor a thread asks for. Capture and encoding are
// background work: they run below the threads that carry a viewer's input,
// the web requests and the signalling, so that a busy encoder never stands
// between a remote click and the desktop, nor between the user and their
// own programs.
namespace morvanta::platform {

// Lowers the calling thread's priority for good (an ordinary user may not
// raise it again); threads it starts afterwards inherit it. For threads
// that stay background work until they end.
void arka_plana_al();

}  // namespace morvanta::platform
